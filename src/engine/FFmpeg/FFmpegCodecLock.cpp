#include "engine/FFmpeg/FFmpegCodecLock.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

std::mutex& ffmpegCodecLock() {
    static std::mutex lock;
    return lock;
}

int ffmpegOpenCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
    std::lock_guard<std::mutex> guard(ffmpegCodecLock());
    return avcodec_open2(context, codec, options);
}

void ffmpegFreeCodec(AVCodecContext** context) {
    if (!context || !*context) return;
    std::lock_guard<std::mutex> guard(ffmpegCodecLock());
    avcodec_free_context(context);
}
