#pragma once
// Codec open and close are not safe on two threads at once: conversions, conversion decisions
// and the audio-only player open media on different threads, so every open and close of the
// wrappers runs under this one lock.

#include <mutex>

struct AVCodecContext;
struct AVCodec;
struct AVDictionary;

std::mutex& ffmpegCodecLock();

// avcodec_open2 under the lock.
int ffmpegOpenCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options = nullptr);
// avcodec_free_context under the lock; sets *context to null.
void ffmpegFreeCodec(AVCodecContext** context);
