/*
 * One process-wide mutex, made on first use, guards every codec open and free that goes through
 * openCodec and freeCodec.
 */
#include "platform/media/CodecLock.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {

std::mutex& codecLock() {
    static std::mutex lock;
    return lock;
}

int openCodec(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
    std::lock_guard<std::mutex> guard(codecLock());
    return avcodec_open2(context, codec, options);
}

void freeCodec(AVCodecContext** context) {
    // A null pointer, or a context already freed, returns without taking the lock.
    if (!context || !*context) return;
    std::lock_guard<std::mutex> guard(codecLock());
    avcodec_free_context(context);
}

}  // namespace media
