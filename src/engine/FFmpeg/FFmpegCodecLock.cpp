#include "engine/FFmpeg/FFmpegCodecLock.h"

#include "platform/media/CodecLock.h"

// The wrappers share the one lock of the platform's media layer with the audio queue.
std::mutex& ffmpegCodecLock() { return media::codecLock(); }

int ffmpegOpenCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
    return media::openCodec(context, codec, options);
}

void ffmpegFreeCodec(AVCodecContext** context) { media::freeCodec(context); }
