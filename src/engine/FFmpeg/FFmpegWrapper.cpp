/*
 * Opens one input file at a time and converts it to MP4. Loading a file replaces the previous
 * input and its audio reader. encode maps the encode type to a bit rate and builds an MPEG-4 video
 * output, plus AAC audio when the input has audio. It then hands input and output to a transcoder
 * that reports to the delegate, so a successful load must come first.
 */
#include "engine/FFmpeg/FFmpegWrapper.h"

#include <mutex>

#include "engine/FFmpeg/FFmpegOutputFormat.h"
#include "platform/foundation/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

FFmpegWrapper::FFmpegWrapper() {
    // The library registers its formats and codecs itself; only its chatter is set, once.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

FFmpegWrapper::~FFmpegWrapper() {
    // The audio reader keeps a pointer to the input, so it goes first.
    audioDecode_.reset();
    inputFormat_.reset();
}

FFmpegInputFormat* FFmpegWrapper::inputFormatWithLoadFile(const std::string& path) {
    // Dropped before the input is replaced, because assigning inputFormat_ destroys the old input
    // that this reader points into.
    audioDecode_.reset();
    inputFormat_ = std::make_unique<FFmpegInputFormat>();
    if (inputFormat_->loadFile(path, decoderThreads_) != 0) {
        foundation::logLine("loadFile - Could not open file.");
        // Nothing stays loaded after a failed open, so a later encode answers -1.
        inputFormat_.reset();
        return nullptr;
    }
    audioDecode_ = std::make_unique<FFmpegAudioDecode>(inputFormat_.get());
    return inputFormat_.get();
}

int FFmpegWrapper::encode(const std::string& outputPath, const std::string& encodeType) {
    if (!inputFormat_) return -1;
    int64_t bitRate;
    if (encodeType == "mp4")
        bitRate = 0;
    else if (encodeType == "mp4_normal")
        bitRate = 1000000;
    else if (encodeType == "mp4_high")
        bitRate = 2000000;
    else
        return -1;  // also "h264": the conversion only ever makes MPEG-4 Part 2

    FFmpegOutputFormat output;
    if (output.buildVideoFormat(outputPath) != 0) return -2;
    if (!output.addVideoStream(AV_CODEC_ID_MPEG4, inputFormat_.get(), bitRate)) return -1;
    // An input without audio gives a video-only output rather than a failure.
    if (inputFormat_->isAudioStream() && !output.addAudioStream(AV_CODEC_ID_AAC, inputFormat_.get())) return -2;

    FFmpegTranscode transcode;
    transcode.setDelegate(delegate_);
    // Without a sleep set here the transcoder keeps its own default wait.
    if (pauseSleep_) transcode.setPauseSleep(pauseSleep_);
    return transcode.transcode(inputFormat_.get(), &output);
}
