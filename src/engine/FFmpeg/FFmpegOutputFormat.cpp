/*
 * Builds the output file for a conversion. buildVideoFormat picks the container from the path and
 * must run first; after it, addVideoStream and addAudioStream each add at most one stream, with an
 * encoder set up from the input file's decoder and opened under the codec lock. The encoders keep
 * the input's picture size and, where the encoder accepts them, its audio rate, sample format and
 * channel layout. Stream ids follow the order in which the kinds are first added. The destructor
 * frees both encoders, closes the output file if it is still open and frees the container.
 */
#include "engine/FFmpeg/FFmpegOutputFormat.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "engine/FFmpeg/FFmpegCodecLock.h"
#include "engine/FFmpeg/FFmpegInputFormat.h"
#include "platform/foundation/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
}

namespace {

// The video encoder's slices are in the file, so their count is fixed: the same file comes out
// on any machine. Its threads only share out those slices (the bytes do not depend on how many
// there are), one a core up to one a slice: more would only take turns on the same cores.
constexpr int kVideoSlices = 4;

// Example: 8 cores give 4 threads, 2 cores give 2, and a count below 1 gives 1.
int videoEncoderThreads() { return std::clamp(av_cpu_count(), 1, kVideoSlices); }

bool supportsPixelFormat(const AVCodec* codec, AVPixelFormat format) {
    // A codec that lists no pixel formats is taken to accept any of them.
    if (!codec->pix_fmts) return true;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == format) return true;
    return false;
}

AVSampleFormat chooseSampleFormat(const AVCodec* codec, AVSampleFormat wanted) {
    // The wanted format if the codec lists it or lists none, else the codec's first listed format.
    if (!codec->sample_fmts) return wanted;
    for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        if (*p == wanted) return wanted;
    return codec->sample_fmts[0];
}

// The input's rate when the encoder takes it, else the nearest it does take.
int chooseSampleRate(const AVCodec* codec, int wanted) {
    if (!codec->supported_samplerates) return wanted;
    int best = 0;
    // Ties keep the earlier entry because the comparison is strict. Example: wanted 22050 with
    // 48000, 44100 and 32000 listed gives 32000.
    for (const int* p = codec->supported_samplerates; *p; ++p) {
        if (*p == wanted) return wanted;
        if (best == 0 || std::abs(*p - wanted) < std::abs(best - wanted)) best = *p;
    }
    // An empty list (first entry 0) leaves best at 0, so the input's rate is kept.
    return best ? best : wanted;
}

// The input's layout when the encoder takes it, else the usual layout of as many channels,
// else stereo.
void chooseChannelLayout(const AVCodec* codec, const AVChannelLayout& input, AVChannelLayout* out) {
    AVChannelLayout usual;
    // The default layout for the input's channel count, or for 2 channels when the count is
    // unknown.
    av_channel_layout_default(&usual, input.nb_channels > 0 ? input.nb_channels : 2);
    if (!codec->ch_layouts) {
        // Without a codec list, the input layout is kept unless its channel order is unspecified.
        av_channel_layout_copy(out, input.order == AV_CHANNEL_ORDER_UNSPEC ? &usual : &input);
        av_channel_layout_uninit(&usual);
        return;
    }
    const AVChannelLayout* found = nullptr;
    // The input layout is looked for first; the usual layout is tried only when the input's is not
    // listed.
    for (const AVChannelLayout* p = codec->ch_layouts; p->nb_channels; ++p)
        if (!av_channel_layout_compare(p, &input)) found = &input;
    if (!found)
        for (const AVChannelLayout* p = codec->ch_layouts; p->nb_channels; ++p)
            if (!av_channel_layout_compare(p, &usual)) found = &usual;
    if (found) {
        av_channel_layout_copy(out, found);
    } else {
        // Stereo is used even when the codec's list lacks it.
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(out, &stereo);
    }
    // Freed only after the copy into out, since found may point at it.
    av_channel_layout_uninit(&usual);
}

}  // namespace

FFmpegOutputFormat::~FFmpegOutputFormat() {
    ffmpegFreeCodec(&videoCodecContext_);
    ffmpegFreeCodec(&audioCodecContext_);
    // The encoders are freed first, under the codec lock, then the container.
    if (outputFormatContext_) {
        // The transcoder closes the file; a half-built conversion may have left it open.
        if (outputFormatContext_->pb && !(outputFormatContext_->oformat->flags & AVFMT_NOFILE))
            avio_closep(&outputFormatContext_->pb);
        avformat_free_context(outputFormatContext_);
    }
}

int FFmpegOutputFormat::buildVideoFormat(const std::string& path) {
    // The container is guessed from the file name alone, for example ".mp4" gives the MP4 muxer;
    // -1 when nothing matches.
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!format) {
        foundation::logLine("Could not find output format.");
        return -1;
    }
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) {
        foundation::logLine("Could not alloc format context.");
        return -2;
    }
    ctx->oformat = format;
    // The context owns this copy of the path and frees it along with the rest.
    ctx->url = av_strdup(path.c_str());
    // A context from an earlier call is replaced.
    if (outputFormatContext_) avformat_free_context(outputFormatContext_);
    outputFormatContext_ = ctx;
    filePath_ = path;
    return 0;
}

// Only kinds 0 and 1 are valid. Each kind gets the next free number the first time it is asked for
// and keeps it, so if audio is added first, audio is 0 and video 1.
int FFmpegOutputFormat::streamIndex(int kind) {
    if (kind < 0 || kind > 1) return -1;
    if (streamIndex_[kind] < 0) streamIndex_[kind] = streamIndexNow_++;
    return streamIndex_[kind];
}

int64_t FFmpegOutputFormat::videoBitRate(int64_t given, int64_t inputBitRate) {
    // A positive rate from the caller wins. Otherwise the input's rate is used, capped at
    // kMaxVideoBitRate, and kFallbackVideoBitRate applies when the input's rate is unknown.
    if (given > 0) return given;
    if (inputBitRate <= 0) return kFallbackVideoBitRate;
    return inputBitRate <= kMaxVideoBitRate ? inputBitRate : kMaxVideoBitRate;
}

int FFmpegOutputFormat::audioBitRate(int sampleRate, int channels) {
    if (sampleRate <= 11025) return 32000;
    if (sampleRate <= 22050) return channels == 1 ? 80000 : 120000;
    // Examples: mono at 32000 Hz gives 6144 * 32000 / 1024 - 1 = 191999; stereo at 44100 Hz gives
    // 529199, which is above the cap, so 256000.
    int rate = static_cast<int>(channels * 6144.0 * sampleRate / 1024.0) - 1;
    foundation::debugf("bitrate- %d", rate);
    // Mono at 44100 Hz (264599, above the cap) drops to 120000 instead of the cap.
    if (rate > 256000) return (channels == 1 && sampleRate == 44100) ? 120000 : 256000;
    return rate;
}

AVStream* FFmpegOutputFormat::addVideoStream(int codecId, FFmpegInputFormat* input, int64_t bitRate) {
    // Needs buildVideoFormat first and an input whose video decoder is open.
    if (!outputFormatContext_ || !input || !input->isVideoStream() || !input->videoCodecContext()) return nullptr;
    // Once an encoder has been stored, even by a call that failed later, further calls return
    // null; the destructor frees it.
    if (videoStream_ || videoCodecContext_) return nullptr;
    AVStream* st = avformat_new_stream(outputFormatContext_, nullptr);
    if (!st) {
        foundation::logLine("Could not alloc stream.");
        return nullptr;
    }
    st->id = streamIndex(kStreamVideo);

    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
    if (!codec) {
        foundation::logLine("codec not found.");
        return nullptr;
    }
    AVCodecContext* in = input->videoCodecContext();
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    if (!enc) {
        foundation::logLine("could not open codec.");
        return nullptr;
    }
    videoCodecContext_ = enc;
    enc->codec_id = codec->id;
    enc->codec_type = AVMEDIA_TYPE_VIDEO;
    // The output runs at a fixed 30 fps whatever the input's rate, so each frame lasts 1/30 s.
    enc->time_base = AVRational{1, 30};
    enc->framerate = AVRational{30, 1};
    // A keyframe at least every 12 frames, that is every 0.4 s at 30 fps.
    enc->gop_size = 12;
    enc->bit_rate = videoBitRate(bitRate, in->bit_rate);
    // Turns the display aspect ratio back into a pixel aspect ratio: 1.778 at 640x360 gives 1.778
    // * 360 / 640 = 1, so 1:1. Without a width it is 0/1, unknown.
    enc->sample_aspect_ratio =
        input->width() > 0 ? av_d2q(static_cast<double>(input->aspectRatio()) * input->height() / input->width(), 255)
                           : AVRational{0, 1};
    st->sample_aspect_ratio = enc->sample_aspect_ratio;
    // The picture keeps its size; a pixel layout the encoder does not take is converted.
    enc->pix_fmt = supportsPixelFormat(codec, in->pix_fmt) ? in->pix_fmt : AV_PIX_FMT_YUV420P;
    enc->width = in->width;
    enc->height = in->height;
    // Decoder properties carried over so the encoded picture matches the decoded one.
    enc->has_b_frames = in->has_b_frames;
    enc->bits_per_raw_sample = in->bits_per_raw_sample;
    enc->chroma_sample_location = in->chroma_sample_location;
    enc->slices = kVideoSlices;
    enc->thread_count = videoEncoderThreads();
    st->disposition = input->videoStream()->disposition;
    // Containers that want codec headers up front, such as MP4, get them in the stream parameters
    // instead of in the packets.
    if (outputFormatContext_->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    if (ffmpegOpenCodec(enc, codec) < 0) {
        foundation::logLine("could not open codec.");
        return nullptr;
    }
    // Copied after opening, so the stream parameters include what opening produced, such as the
    // global header.
    if (avcodec_parameters_from_context(st->codecpar, enc) < 0) {
        foundation::logLine("could not open codec.");
        return nullptr;
    }
    // A starting value; the muxer may change the stream's time base when it writes the header.
    st->time_base = enc->time_base;
    st->avg_frame_rate = enc->framerate;
    videoStream_ = st;
    return st;
}

AVStream* FFmpegOutputFormat::addAudioStream(int codecId, FFmpegInputFormat* input) {
    // Needs buildVideoFormat first and an input whose audio decoder is open.
    if (!outputFormatContext_ || !input || !input->isAudioStream() || !input->audioCodecContext()) return nullptr;
    if (audioStream_ || audioCodecContext_) return nullptr;
    AVStream* st = avformat_new_stream(outputFormatContext_, nullptr);
    if (!st) {
        foundation::logLine("Could not alloc stream.");
        return nullptr;
    }
    // Numbered the same way as the video stream, in the order the kinds are first added.
    st->id = streamIndex(kStreamAudio);

    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
    if (!codec) {
        foundation::logLine("codec not found.");
        return nullptr;
    }
    AVCodecContext* in = input->audioCodecContext();
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    if (!enc) {
        foundation::logLine("could not open audio stream codec.");
        return nullptr;
    }
    audioCodecContext_ = enc;
    enc->codec_id = codec->id;
    enc->codec_type = AVMEDIA_TYPE_AUDIO;
    // The bitrate comes from the input's rate and channel count, not from the rate and layout
    // chosen below.
    enc->bit_rate = audioBitRate(in->sample_rate, in->ch_layout.nb_channels);
    // The input's rate, format and channels where the encoder takes them; the transcoder
    // converts the rest.
    enc->sample_rate = chooseSampleRate(codec, in->sample_rate);
    enc->sample_fmt = chooseSampleFormat(codec, in->sample_fmt);
    chooseChannelLayout(codec, in->ch_layout, &enc->ch_layout);
    // One tick per sample, so timestamps count samples; for example, 44100 Hz gives 1/44100.
    enc->time_base = AVRational{1, enc->sample_rate};
    if (outputFormatContext_->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // Opened under the codec lock; on failure the stored encoder stays for the destructor to free.
    if (ffmpegOpenCodec(enc, codec) < 0) {
        foundation::logLine("could not open audio stream codec.");
        return nullptr;
    }
    if (avcodec_parameters_from_context(st->codecpar, enc) < 0) {
        foundation::logLine("could not open audio stream codec.");
        return nullptr;
    }
    // As with video, the muxer may change this when it writes the header.
    st->time_base = enc->time_base;
    audioStream_ = st;
    return st;
}
