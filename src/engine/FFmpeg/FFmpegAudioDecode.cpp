/*
 * Hands out, one at a time, the packets of the input file's chosen audio stream, reusing a single
 * packet that it owns. Each call first releases the packet returned by the previous call, then
 * reads until an audio packet, the end or an error.
 */
#include "engine/FFmpeg/FFmpegAudioDecode.h"

#include "engine/FFmpeg/FFmpegInputFormat.h"

extern "C" {
#include <libavformat/avformat.h>
}

FFmpegAudioDecode::FFmpegAudioDecode(FFmpegInputFormat* inputFormat) : ffmInputFormat_(inputFormat) {}

FFmpegAudioDecode::~FFmpegAudioDecode() { av_packet_free(&packet_); }

AVPacket* FFmpegAudioDecode::readPacket() {
    // Releasing here is what ends the previous packet's validity.
    if (packet_) av_packet_unref(packet_);
    if (!ffmInputFormat_ || !ffmInputFormat_->inputFormatContext() || !ffmInputFormat_->isAudioStream()) return nullptr;
    // The packet is allocated on the first read and reused after that.
    if (!packet_ && !(packet_ = av_packet_alloc())) return nullptr;
    for (;;) {
        int ret = av_read_frame(ffmInputFormat_->inputFormatContext(), packet_);
        // EAGAIN means no data yet, so the read is retried instead of ending the stream.
        if (ret == AVERROR(EAGAIN)) continue;
        if (ret < 0) return nullptr;
        if (packet_->stream_index == ffmInputFormat_->audioStreamIndex()) return packet_;
        // Packets of the video or any other stream are dropped and reading goes on.
        av_packet_unref(packet_);
    }
}
