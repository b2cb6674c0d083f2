#pragma once
// Converts an opened input into a prepared output: reads packets, decodes, re-frames the audio
// for the encoder, fits the pictures to the output's constant 30 frames per second, encodes,
// writes, and reports progress to its delegate (which may cancel or pause).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/FFmpeg/FFmpegWrapperDelegate.h"

class FFmpegAudioEncoder;
class FFmpegInputFormat;
class FFmpegOutputFormat;
struct AVFormatContext;
struct AVPacket;
struct AVFrame;
struct AVAudioFifo;
struct SwsContext;
struct SwrContext;
struct AVCodecContext;
struct AVStream;

class FFmpegTranscode {
public:
    // Results of transcode().
    static constexpr int kConverted = 0;
    static constexpr int kOutputNotOpened = -2;
    static constexpr int kCancelled = -3;
    static constexpr int kWriteFailed = -4;  // header, packet, trailer or closing the file
    static constexpr int kReadFailed = -5;   // the input failed before its end

    static constexpr int kEncodeVideo = 0;
    static constexpr int kEncodeAudio = 1;

    // How long a pause waits before asking the delegate again.
    static constexpr std::chrono::milliseconds kPauseInterval{2000};

    using SleepFunction = std::function<void(std::chrono::milliseconds)>;
    // av_read_frame by default; tests put a failing reader in its place.
    using PacketReader = std::function<int(AVFormatContext*, AVPacket*)>;

    FFmpegTranscode();
    ~FFmpegTranscode();
    FFmpegTranscode(const FFmpegTranscode&) = delete;
    FFmpegTranscode& operator=(const FFmpegTranscode&) = delete;

    int transcode(FFmpegInputFormat* input, FFmpegOutputFormat* output);

    FFmpegWrapperDelegate* delegate() const { return delegate_; }
    void setDelegate(FFmpegWrapperDelegate* delegate) { delegate_ = delegate; }  // not owned
    void setPauseSleep(SleepFunction sleep) { pauseSleep_ = std::move(sleep); }
    void setPacketReader(PacketReader reader) { packetReader_ = std::move(reader); }

    // How many times a picture is written so that the output keeps a constant rate: sync is
    // the picture's ideal output frame number, outputPts the output's next frame number.
    struct FrameFit {
        int count;          // 0 drops the picture, 2 or more repeat it
        int64_t outputPts;  // the output's next frame number before writing
    };
    static FrameFit fitVideoFrame(double sync, int64_t outputPts, int frameNumber, bool variableFrameRate);

private:
    int decode(FFmpegInputFormat* input, FFmpegOutputFormat* output, AVPacket* packet);
    int drainDecoder(FFmpegInputFormat* input, FFmpegOutputFormat* output, int kind);
    int receiveVideoFrames(FFmpegInputFormat* input, FFmpegOutputFormat* output, bool fromPacket);
    int receiveAudioFrames(FFmpegInputFormat* input, FFmpegOutputFormat* output);
    int receiveFrame(AVCodecContext* decoder);
    static int64_t inputStart(FFmpegInputFormat* input);
    int64_t sinceStart(int64_t time) const;  // microseconds after the output's time 0, at least 0
    int encode(FFmpegInputFormat* input, FFmpegOutputFormat* output, int encodeType);
    int encodeVideo(FFmpegInputFormat* input, FFmpegOutputFormat* output);
    int encodeAudio(FFmpegInputFormat* input, FFmpegOutputFormat* output);
    int encodeFifoFrame(FFmpegOutputFormat* output, int samples);
    AVFrame* convertedPicture(AVFrame* picture, AVCodecContext* encoder);
    int fillFifo(AVFrame* decoded, AVCodecContext* encoder);
    int flushResampler(AVCodecContext* encoder);
    int writeEncoded(FFmpegOutputFormat* output, AVCodecContext* encoder, AVStream* stream);
    int writeAudioPackets(FFmpegOutputFormat* output);
    int askDelegate(float fraction);

    FFmpegWrapperDelegate* delegate_ = nullptr;
    SleepFunction pauseSleep_;
    PacketReader packetReader_;

    AVPacket* packet_ = nullptr;         // the packet being read
    AVPacket* encodedPacket_ = nullptr;  // one encoded packet on its way to the muxer
    AVFrame* decodedFrame_ = nullptr;    // one decoded picture or block of samples
    AVFrame* framePicture_ = nullptr;    // the picture to encode; null flushes the video encoder
    AVFrame* decodedAudio_ = nullptr;    // the samples to encode; null flushes the audio encoder
    AVFrame* scaledPicture_ = nullptr;   // a picture in the encoder's layout, when it differs
    AVAudioFifo* fifoAudio_ = nullptr;   // samples waiting for a whole encoder frame
    std::unique_ptr<FFmpegAudioEncoder> audioEncoder_;
    SwsContext* scaler_ = nullptr;
    SwrContext* resampler_ = nullptr;
    uint8_t** convertedSamples_ = nullptr;
    int convertedCapacity_ = 0;
    int resamplerInFormat_ = -1;
    int resamplerInRate_ = 0;
    int resamplerInChannels_ = 0;
    static constexpr int kDecodeFailureLimit = 64;  // errors in a row before a decoder counts as gone

    int64_t audioSamplesSent_ = 0;  // the next audio frame's time, in samples of the output
    bool audioStarted_ = false;
    int64_t startTime_ = 0;  // the input's time 0 of the output, microseconds
    int64_t readTime_ = 0;   // the latest time read from the input, microseconds
    float progressDuration_ = 0;
    bool writeFailed_ = false;
};
