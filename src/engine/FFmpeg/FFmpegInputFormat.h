#pragma once
// One opened media file: its chosen video and audio streams with their decoders, what the
// program asks about the file, and the timing records a conversion works with.

#include <string>

#include "engine/FFmpeg/FFmpegWrapperDelegate.h"

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;

class FFmpegInputFormat {
public:
    FFmpegInputFormat() = default;
    ~FFmpegInputFormat();
    FFmpegInputFormat(const FFmpegInputFormat&) = delete;
    FFmpegInputFormat& operator=(const FFmpegInputFormat&) = delete;

    // Threads each decoder runs on. Automatic lets the library take one a core; a count above
    // the largest is the largest (each thread holds a copy of the decoder), below 0 automatic.
    static constexpr int kAutomaticThreads = 0;
    static constexpr int kMaxDecoderThreads = 16;

    // 0, or -1 not opened (also: not an flv/mp4/mov file), -2 streams not probed,
    // -3 neither video nor audio, -4 no decoder, -5 decoder not opened.
    int loadFile(const std::string& path, int decoderThreads = kAutomaticThreads);

    int fileFormat() const;      // _MOVIE_TYPE
    double duration() const;     // seconds; 0 when unknown or nothing is open
    int width() const;
    int height() const;
    float aspectRatio() const;   // display aspect ratio; 0 without video or when unknown
    int audioBitrate() const;    // bit/s; 0 without audio
    bool isVideoStream() const { return videoStreamIndex_ >= 0; }
    bool isAudioStream() const { return audioStreamIndex_ >= 0; }

    void initStreamInfo();
    // The record of the chosen video or audio stream; null for any other index.
    FFmpegStreamInfo* getStreamInfo(int streamIndex);

    AVFormatContext* inputFormatContext() const { return inputFormatContext_; }
    AVStream* videoStream() const { return videoStream_; }
    AVStream* audioStream() const { return audioStream_; }
    int videoStreamIndex() const { return videoStreamIndex_; }
    int audioStreamIndex() const { return audioStreamIndex_; }
    AVCodecContext* videoCodecContext() const { return videoCodecContext_; }
    AVCodecContext* audioCodecContext() const { return audioCodecContext_; }
    const std::string& filePath() const { return filePath_; }

private:
    int openDecoder(AVStream* stream, AVCodecContext** context, const char* kind, int threads);
    void close();

    std::string filePath_;
    AVFormatContext* inputFormatContext_ = nullptr;
    int videoStreamIndex_ = -1;
    int audioStreamIndex_ = -1;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVCodecContext* videoCodecContext_ = nullptr;
    AVCodecContext* audioCodecContext_ = nullptr;
    FFmpegStreamInfo videoInfo_;
    FFmpegStreamInfo audioInfo_;
};
