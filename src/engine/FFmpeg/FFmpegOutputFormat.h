#pragma once
// The output side of a conversion: the container chosen by the file name, at most one video
// and one audio stream with their opened encoders, and the video frame counters.

#include <cstdint>
#include <string>

class FFmpegInputFormat;
struct AVFormatContext;
struct AVStream;
struct AVCodecContext;

class FFmpegOutputFormat {
public:
    static constexpr int kStreamVideo = 0;
    static constexpr int kStreamAudio = 1;
    static constexpr int64_t kMaxVideoBitRate = 2000000;
    // For an input that declares no usable video bit rate: an encoder given 0 would pick a
    // uselessly low rate of its own.
    static constexpr int64_t kFallbackVideoBitRate = 1000000;

    FFmpegOutputFormat() = default;
    ~FFmpegOutputFormat();
    FFmpegOutputFormat(const FFmpegOutputFormat&) = delete;
    FFmpegOutputFormat& operator=(const FFmpegOutputFormat&) = delete;

    // 0; -1 no container for the name; -2 no context.
    int buildVideoFormat(const std::string& path);
    // The output stream index of a kind (kStreamVideo, kStreamAudio), given on first request.
    int streamIndex(int kind);

    // codecId is an AVCodecID; bitRate 0 follows the input. Null on failure.
    AVStream* addVideoStream(int codecId, FFmpegInputFormat* input, int64_t bitRate);
    AVStream* addAudioStream(int codecId, FFmpegInputFormat* input);

    // The video encoder's bit rate for a given one (0 = automatic) and the input's.
    static int64_t videoBitRate(int64_t given, int64_t inputBitRate);
    // The audio encoder's bit rate for the input's sample rate and channel count.
    static int audioBitRate(int sampleRate, int channels);

    bool isVideoStream() const { return videoStream_ != nullptr; }
    bool isAudioStream() const { return audioStream_ != nullptr; }
    int64_t pts() const { return pts_; }
    void setPts(int64_t pts) { pts_ = pts; }
    int frameNumber() const { return frameNumber_; }
    void setFrameNumber(int frameNumber) { frameNumber_ = frameNumber; }
    const std::string& filePath() const { return filePath_; }
    AVFormatContext* outputFormatContext() const { return outputFormatContext_; }
    AVStream* videoStream() const { return videoStream_; }
    AVStream* audioStream() const { return audioStream_; }
    AVCodecContext* videoCodecContext() const { return videoCodecContext_; }
    AVCodecContext* audioCodecContext() const { return audioCodecContext_; }

private:
    std::string filePath_;
    AVFormatContext* outputFormatContext_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVCodecContext* videoCodecContext_ = nullptr;
    AVCodecContext* audioCodecContext_ = nullptr;
    int64_t pts_ = 0;
    int frameNumber_ = 0;
    int streamIndexNow_ = 0;
    int streamIndex_[2] = {-1, -1};
};
