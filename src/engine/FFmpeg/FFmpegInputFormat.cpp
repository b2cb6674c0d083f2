/*
 * Opens a local FLV or MP4-family file through the demuxer, picks its first video and first audio
 * stream, and opens a decoder for each under the shared codec lock. loadFile is the entry point:
 * it first closes whatever was open, so one object can be reused for several files, and on any
 * failure it closes again, leaving the object empty. The getters read the opened contexts and give
 * 0 when nothing is open. initStreamInfo resets the two timing records, which getStreamInfo then
 * hands out by stream index.
 */
#include "engine/FFmpeg/FFmpegInputFormat.h"

#include <algorithm>
#include <cstring>

#include "engine/FFmpeg/FFmpegCodecLock.h"
#include "platform/foundation/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace {
// Downloads are only ever FLV or the MP4/QuickTime family; anything else (a saved error page,
// a playlist that would make the library fetch other addresses) must not be opened.
constexpr const char* kFormatWhitelist = "flv,mov,mp4,m4a,3gp,3g2,mj2";
// Only plain local files may be read, never a network protocol.
constexpr const char* kProtocolWhitelist = "file";
}  // namespace

FFmpegInputFormat::~FFmpegInputFormat() { close(); }

// Can run again on a closed object: the codec frees null their pointers and the format context is
// checked first. Resetting the indices makes isVideoStream and isAudioStream false.
void FFmpegInputFormat::close() {
    ffmpegFreeCodec(&videoCodecContext_);
    ffmpegFreeCodec(&audioCodecContext_);
    if (inputFormatContext_) avformat_close_input(&inputFormatContext_);
    videoStreamIndex_ = audioStreamIndex_ = -1;
    videoStream_ = audioStream_ = nullptr;
    filePath_.clear();
}

// Returns 0, -4 when the library has no decoder for the stream's codec, or -5 when the context
// cannot be set up or opened.
int FFmpegInputFormat::openDecoder(AVStream* stream, AVCodecContext** context, const char* kind, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        foundation::logf("loadFile - Not found %s codec.", kind);
        return -4;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        // Freed here without the lock, because it was never opened and was not yet stored in
        // *context for close to find.
        avcodec_free_context(&ctx);
        foundation::logf("loadFile - Could not open %s codec.", kind);
        return -5;
    }
    // Tells the decoder the time base of the packets it will be fed, which is the stream's.
    ctx->pkt_timebase = stream->time_base;
    ctx->thread_count = threads;
    *context = ctx;
    // The context is stored before opening, so a failed open still leaves it in the member for
    // close to free.
    if (ffmpegOpenCodec(ctx, codec) < 0) {
        foundation::logf("loadFile - Could not open %s codec.", kind);
        return -5;
    }
    return 0;
}

int FFmpegInputFormat::loadFile(const std::string& path, int decoderThreads) {
    close();
    // Example: 20 becomes 16, -1 becomes automatic (0), and 4 stays 4.
    const int threads = decoderThreads < 0 ? kAutomaticThreads : std::min(decoderThreads, kMaxDecoderThreads);
    AVDictionary* options = nullptr;
    // The whitelists go in as demuxer options; whatever the open leaves in the dictionary is freed
    // right after.
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
    // The explicit protocol keeps a name with a colon from being taken for another protocol.
    std::string url = "file:" + path;
    int ret = avformat_open_input(&inputFormatContext_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (ret < 0) {
        // Cleared so that close does not touch a context from the failed open.
        inputFormatContext_ = nullptr;
        foundation::logLine("loadFile - av_open_input_file error.");
        return -1;
    }
    if (avformat_find_stream_info(inputFormatContext_, nullptr) < 0) {
        foundation::logLine("loadFile - av_find_stream_info error.");
        close();
        return -2;
    }
    // Only the first stream of each kind is used; the loop stops as soon as both are found.
    for (unsigned i = 0; i < inputFormatContext_->nb_streams; ++i) {
        AVStream* st = inputFormatContext_->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && videoStreamIndex_ < 0) {
            videoStreamIndex_ = static_cast<int>(i);
            videoStream_ = st;
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audioStreamIndex_ < 0) {
            audioStreamIndex_ = static_cast<int>(i);
            audioStream_ = st;
        }
        if (videoStreamIndex_ >= 0 && audioStreamIndex_ >= 0) break;
    }
    // A missing video stream is only logged, so an audio-only file still loads; the same holds for
    // audio below.
    if (!videoStream_) {
        foundation::logLine("loadFile - Not found video stream.");
    } else if (int code = openDecoder(videoStream_, &videoCodecContext_, "video", threads)) {
        close();
        return code;
    }
    if (!audioStream_) {
        foundation::logLine("loadFile - Not found aduio stream.");
    } else if (int code = openDecoder(audioStream_, &audioCodecContext_, "audio", threads)) {
        close();
        return code;
    }
    // -3 only when the file has neither kind of stream.
    if (!videoStream_ && !audioStream_) {
        close();
        return -3;
    }
    // The path is kept only on success; every failure path clears it through close.
    filePath_ = path;
    return 0;
}

int FFmpegInputFormat::fileFormat() const {
    if (!inputFormatContext_ || !inputFormatContext_->iformat || !inputFormatContext_->iformat->name)
        return MOVIE_TYPE_UNKNOWN;
    const char* name = inputFormatContext_->iformat->name;
    // Matches on part of the demuxer's name, so a name list such as the MP4 family's, which
    // contains "mp4", also counts as MP4.
    if (std::strstr(name, "flv")) return MOVIE_TYPE_FLV;
    if (std::strstr(name, "mp4")) return MOVIE_TYPE_MP4;
    return MOVIE_TYPE_UNKNOWN;
}

double FFmpegInputFormat::duration() const {
    if (!inputFormatContext_ || inputFormatContext_->duration == AV_NOPTS_VALUE || inputFormatContext_->duration < 0)
        return 0;
    // The container's duration is in AV_TIME_BASE units; for example, 90500000 gives 90.5 seconds.
    return static_cast<double>(inputFormatContext_->duration) / AV_TIME_BASE;
}

int FFmpegInputFormat::width() const { return videoCodecContext_ ? videoCodecContext_->width : 0; }

int FFmpegInputFormat::height() const { return videoCodecContext_ ? videoCodecContext_->height : 0; }

float FFmpegInputFormat::aspectRatio() const {
    if (!videoCodecContext_ || videoCodecContext_->height == 0) return 0;
    // The stream's sample aspect ratio wins when set, else the decoder's. If both are 0/1, the
    // result is 0 (unknown); for example, 640x360 with 1:1 gives about 1.778.
    AVRational sar = videoStream_->sample_aspect_ratio.num != 0 ? videoStream_->sample_aspect_ratio
                                                                : videoCodecContext_->sample_aspect_ratio;
    return static_cast<float>(static_cast<double>(videoCodecContext_->width) / videoCodecContext_->height * av_q2d(sar));
}

int FFmpegInputFormat::audioBitrate() const {
    return audioCodecContext_ ? static_cast<int>(audioCodecContext_->bit_rate) : 0;
}

void FFmpegInputFormat::initStreamInfo() {
    // nextPts starts as kNoValue and pts as the decoder's start delay.
    auto reset = [](FFmpegStreamInfo& info, AVStream* st, AVCodecContext* ctx) {
        info.nextPts = FFmpegStreamInfo::kNoValue;
        info.pts = 0;
        // pts starts negative by the reorder delay, in microseconds: for example, has_b_frames 2
        // at 30 fps gives -2 * 1000000 / 30 = -66666. Without a frame rate, as for most audio, pts
        // stays 0.
        if (st && ctx && st->avg_frame_rate.num != 0)
            info.pts = static_cast<int64_t>(-ctx->has_b_frames * 1000000.0 / av_q2d(st->avg_frame_rate));
    };
    reset(videoInfo_, videoStream_, videoCodecContext_);
    reset(audioInfo_, audioStream_, audioCodecContext_);
}

FFmpegStreamInfo* FFmpegInputFormat::getStreamInfo(int streamIndex) {
    // The check for a non-negative index keeps -1 from matching a stream kind the file lacks.
    if (streamIndex >= 0 && streamIndex == videoStreamIndex_) return &videoInfo_;
    if (streamIndex >= 0 && streamIndex == audioStreamIndex_) return &audioInfo_;
    return nullptr;
}
