#pragma once
// The program's way into the media library: opens a file into an input format and its audio
// packet reader, and converts the opened file to MP4 by encode type, reporting progress to a
// delegate.

#include <memory>
#include <string>

#include "engine/FFmpeg/FFmpegAudioDecode.h"
#include "engine/FFmpeg/FFmpegInputFormat.h"
#include "engine/FFmpeg/FFmpegTranscode.h"
#include "engine/FFmpeg/FFmpegWrapperDelegate.h"

class FFmpegWrapper {
public:
    FFmpegWrapper();
    ~FFmpegWrapper();
    FFmpegWrapper(const FFmpegWrapper&) = delete;
    FFmpegWrapper& operator=(const FFmpegWrapper&) = delete;

    // The opened input (owned by the wrapper), or null; also makes its audio reader. Its
    // decoders run on decoderThreads() threads.
    FFmpegInputFormat* inputFormatWithLoadFile(const std::string& path);

    // Converts the loaded input into outputPath. encodeType: "mp4" (the input's video bit rate,
    // at most 2,000,000), "mp4_normal" (1,000,000), "mp4_high" (2,000,000); "h264" and anything
    // else answer -1. 0 converted; -1 unknown type, no video or the video stream not set up;
    // -2 the audio stream not set up or the output not opened; -3 cancelled; -4 writing the
    // output failed; -5 reading the input failed.
    int encode(const std::string& outputPath, const std::string& encodeType);

    FFmpegWrapperDelegate* delegate() const { return delegate_; }
    void setDelegate(FFmpegWrapperDelegate* delegate) { delegate_ = delegate; }  // not owned
    FFmpegInputFormat* inputFormat() const { return inputFormat_.get(); }
    FFmpegAudioDecode* audioDecode() const { return audioDecode_.get(); }

    // How a conversion waits while its delegate pauses it (2 s sleeps by default).
    void setPauseSleep(FFmpegTranscode::SleepFunction sleep) { pauseSleep_ = std::move(sleep); }

    // The decoders' thread count for the inputs opened from now on (FFmpegInputFormat's
    // kAutomaticThreads by default: one a core). The converted file is the same at any count.
    int decoderThreads() const { return decoderThreads_; }
    void setDecoderThreads(int threads) { decoderThreads_ = threads; }

private:
    FFmpegWrapperDelegate* delegate_ = nullptr;
    std::unique_ptr<FFmpegInputFormat> inputFormat_;
    std::unique_ptr<FFmpegAudioDecode> audioDecode_;
    FFmpegTranscode::SleepFunction pauseSleep_;
    int decoderThreads_ = FFmpegInputFormat::kAutomaticThreads;
};
