#pragma once
// Codec open and close are not safe on two threads at once: conversions, conversion decisions
// and the audio queue open codecs on different threads, so every open and close in the
// program runs under this one lock.

#include <mutex>

struct AVCodecContext;
struct AVCodec;
struct AVDictionary;

namespace media {

std::mutex& codecLock();
// avcodec_open2 under the lock.
int openCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options = nullptr);
// avcodec_free_context under the lock; sets *context to null.
void freeCodec(AVCodecContext** context);

}  // namespace media
