#pragma once
// Runs the audio encoder on a thread of its own during a conversion: audio encoding costs about
// as much as the video work, and the two need not wait for each other. Frames go in on the
// converting thread; the encoded packets come back to it, in order, for the muxer (which only
// that thread touches).

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class FFmpegAudioEncoder {
public:
    explicit FFmpegAudioEncoder(AVCodecContext* encoder);  // not owned; used only by the thread
    ~FFmpegAudioEncoder();                                 // finishes
    FFmpegAudioEncoder(const FFmpegAudioEncoder&) = delete;
    FFmpegAudioEncoder& operator=(const FFmpegAudioEncoder&) = delete;

    // Takes the frame (owned from now on); waits while enough frames are already queued.
    void push(AVFrame* frame);
    // The packets encoded so far, oldest first; the caller owns them.
    std::vector<AVPacket*> takePackets();
    // Flushes the encoder and waits for the thread; later packets come from takePackets.
    void finish();
    // Whether the encoder refused a frame.
    bool failed();

private:
    static constexpr size_t kQueueLimit = 32;
    void run();

    AVCodecContext* encoder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<AVFrame*> frames_;  // null marks the end
    std::vector<AVPacket*> packets_;
    bool failed_ = false;
    bool finished_ = false;
    std::thread thread_;
};
