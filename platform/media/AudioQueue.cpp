/*
 * Implements the audio queue on a shared Engine that holds the decoder, resampler, output, buffers
 * and the list of enqueued buffers, with one mutex guarding what both threads touch. newOutput
 * checks the format and opens the decoder before any queue exists. start launches one thread
 * running Engine::run, which takes buffers in order, decodes their packets through play and
 * playFrame, and hands each buffer to the callback. stop sets stopping_, which every loop checks
 * between packets and between 20 ms pieces, and then joins the thread unless stop runs on that
 * thread.
 */
#include "platform/media/AudioQueue.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/foundation/Log.h"
#include "platform/media/CodecLock.h"

namespace media {

namespace {

// Only these three formats are decoded; any other id gives AV_CODEC_ID_NONE, which newOutput turns
// into an unsupported-format error.
AVCodecID codecOf(std::uint32_t formatID) {
    if (formatID == kAudioFormatMPEG4AAC) return AV_CODEC_ID_AAC;
    if (formatID == kAudioFormatMPEGLayer3) return AV_CODEC_ID_MP3;
    if (formatID == kAudioFormatAC3) return AV_CODEC_ID_AC3;
    return AV_CODEC_ID_NONE;
}

}  // namespace

struct AudioQueue::Engine {
    Engine(const AudioStreamBasicDescription& format, OutputCallback callback, std::unique_ptr<SoundOutput> output)
        : format_(format), callback_(std::move(callback)), output_(std::move(output)) {
        // The name is copied once, at creation; a null output gives an empty name.
        outputName_ = output_ ? output_->name() : "";
    }
    // Any of these may still be null when openDecoder failed part way; freeCodec takes the
    // program-wide codec lock.
    ~Engine() {
        if (resampler_) swr_free(&resampler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        freeCodec(&decoder_);
    }
    OSStatus openDecoder(const std::vector<std::uint8_t>& magicCookie);
    void run();
    bool play(const AudioQueueBuffer& buffer);
    bool playFrame(AVFrame* frame);

    AudioStreamBasicDescription format_;
    OutputCallback callback_;
    std::unique_ptr<SoundOutput> output_;
    std::string outputName_;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
    AudioQueue* owner_ = nullptr;  // handed to the callback; only while a callback may run

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<AudioQueueBuffer*> queued_;
    bool running_ = false;
    bool stopping_ = false;
    std::int64_t framesPlayed_ = 0;

    // Used on the queue's thread only (after the decoder opened).
    AVCodecContext* decoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool outputOpen_ = false;
    // The rate and channel count the resampler and output were last set up for; both are zero
    // until the first frame.
    int outRate_ = 0, outChannels_ = 0;
    std::vector<std::int16_t> samples_;
};

AudioQueue::AudioQueue(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) { engine_->owner_ = this; }

OSStatus AudioQueue::newOutput(const AudioStreamBasicDescription& format, OutputCallback callback,
                               std::unique_ptr<AudioQueue>& outQueue, std::vector<std::uint8_t> magicCookie,
                               std::unique_ptr<SoundOutput> output) {
    // Cleared first, so that every failure below leaves the caller with no queue.
    outQueue.reset();
    // A non-positive rate, zero channels or an empty callback is refused before anything is
    // allocated.
    if (format.mSampleRate <= 0 || format.mChannelsPerFrame == 0 || !callback) return kAudioFormatUnsupportedDataFormatError;
    if (codecOf(format.mFormatID) == AV_CODEC_ID_NONE) return kAudioFormatUnsupportedDataFormatError;
    if (!output) output = makeDefaultSoundOutput();
    // Shared, so that the playing thread can hold its own reference (see start).
    auto engine = std::make_shared<Engine>(format, std::move(callback), std::move(output));
    // On failure the engine is released here, and its destructor frees whatever openDecoder had
    // allocated.
    if (OSStatus s = engine->openDecoder(magicCookie); s != noErr) return s;
    std::unique_ptr<AudioQueue> queue(new AudioQueue(std::move(engine)));
    outQueue = std::move(queue);
    return noErr;
}

OSStatus AudioQueue::Engine::openDecoder(const std::vector<std::uint8_t>& magicCookie) {
    const AVCodec* codec = avcodec_find_decoder(codecOf(format_.mFormatID));
    if (!codec) return kAudioFormatUnsupportedDataFormatError;
    decoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!decoder_ || !frame_ || !packet_) return kAudioQueueErr_InvalidDevice;
    // The format's rate and channel count are only the decoder's starting values; each decoded
    // frame reports its own, and playFrame follows those.
    decoder_->sample_rate = static_cast<int>(format_.mSampleRate);
    av_channel_layout_default(&decoder_->ch_layout, static_cast<int>(format_.mChannelsPerFrame));
    if (!magicCookie.empty()) {
        // av_mallocz zeroes the padding that libavcodec expects after extradata. A 2-byte AAC
        // configuration, for example, gets 2 + AV_INPUT_BUFFER_PADDING_SIZE bytes.
        decoder_->extradata = static_cast<uint8_t*>(av_mallocz(magicCookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!decoder_->extradata) return kAudioQueueErr_InvalidDevice;
        std::memcpy(decoder_->extradata, magicCookie.data(), magicCookie.size());
        decoder_->extradata_size = static_cast<int>(magicCookie.size());
    }
    if (openCodec(decoder_, codec) < 0) return kAudioFormatUnsupportedDataFormatError;
    return noErr;
}

AudioQueue::~AudioQueue() {
    // stop joins the thread unless the destructor runs on that thread, in which case thread_ is
    // still joinable here.
    stop();
    // Disposed of from its own callback: the thread ends after it, holding the engine.
    if (thread_.joinable()) thread_.detach();
}

const AudioStreamBasicDescription& AudioQueue::format() const { return engine_->format_; }

const std::string& AudioQueue::outputName() const { return engine_->outputName_; }

OSStatus AudioQueue::allocateBufferWithPacketDescriptions(std::uint32_t byteCapacity, std::uint32_t packetDescriptions,
                                                          AudioQueueBuffer** outBuffer) {
    if (!outBuffer) return kAudioQueueErr_InvalidBuffer;
    *outBuffer = nullptr;
    // A buffer with zero packet descriptions is accepted here, but it can never be enqueued,
    // because enqueue requires a count from 1 up to the capacity.
    if (byteCapacity == 0) return kAudioQueueErr_InvalidBuffer;
    auto buffer = std::make_unique<AudioQueueBuffer>();
    buffer->mAudioDataBytesCapacity = byteCapacity;
    buffer->mAudioData.resize(byteCapacity);
    buffer->mPacketDescriptionCapacity = packetDescriptions;
    buffer->mPacketDescriptions.resize(packetDescriptions);
    Engine& e = *engine_;
    std::lock_guard<std::mutex> lock(e.mutex_);
    // Each buffer is held by a unique_ptr, so the returned address stays valid as buffers_ grows.
    e.buffers_.push_back(std::move(buffer));
    *outBuffer = e.buffers_.back().get();
    return noErr;
}

OSStatus AudioQueue::enqueueBufferWithParameters(AudioQueueBuffer* buffer, const AudioTimeStamp*) {
    Engine& e = *engine_;
    std::lock_guard<std::mutex> lock(e.mutex_);
    bool ours = false;
    // Only pointers handed out by allocate are accepted; the search is linear in the number of
    // buffers.
    for (const auto& b : e.buffers_) ours = ours || b.get() == buffer;
    if (!ours) return kAudioQueueErr_InvalidBuffer;
    if (buffer->mAudioDataByteSize == 0 || buffer->mPacketDescriptionCount == 0 ||
        buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity ||
        buffer->mPacketDescriptionCount > buffer->mPacketDescriptionCapacity)
        return kAudioQueueErr_BufferEmpty;
    // Buffers play one after another, in the order they come; the start time schedules
    // nothing beyond that.
    e.queued_.push_back(buffer);
    e.wake_.notify_all();
    return noErr;
}

OSStatus AudioQueue::start() {
    Engine& e = *engine_;
    std::lock_guard<std::mutex> lock(e.mutex_);
    // A second start while running does nothing and makes no second thread.
    if (e.running_) return noErr;
    // stop leaves stopping_ set for good, so a stopped queue cannot be started again.
    if (e.stopping_) return kAudioQueueErr_Disposed;
    e.running_ = true;
    // The lambda copies engine_, so the thread keeps the engine alive on its own.
    thread_ = std::thread([engine = engine_] { engine->run(); });
    return noErr;
}

OSStatus AudioQueue::stop() {
    Engine& e = *engine_;
    {
        std::lock_guard<std::mutex> lock(e.mutex_);
        // Set before the join, so that run's wait and the checks in play and playFrame end the
        // thread within about one 20 ms piece.
        e.stopping_ = true;
        // Dropped buffers are never called back.
        e.queued_.clear();
        e.wake_.notify_all();
    }
    // On the queue's own thread (a callback that stops or disposes of its queue), a join would
    // wait on itself, so it is skipped there.
    const bool onOwnThread = thread_.joinable() && std::this_thread::get_id() == thread_.get_id();
    if (thread_.joinable() && !onOwnThread) thread_.join();
    std::lock_guard<std::mutex> lock(e.mutex_);
    e.running_ = false;
    return noErr;
}

bool AudioQueue::isRunning() const {
    std::lock_guard<std::mutex> lock(engine_->mutex_);
    // False as soon as stop begins, even before the thread has ended.
    return engine_->running_ && !engine_->stopping_;
}

std::int64_t AudioQueue::framesPlayed() const {
    std::lock_guard<std::mutex> lock(engine_->mutex_);
    return engine_->framesPlayed_;
}

// After a callback returns, only the engine is touched: the callback may have disposed of
// the queue.
void AudioQueue::Engine::run() {
    for (;;) {
        AudioQueueBuffer* buffer = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Wakes when a buffer is queued or stop is called; stop wins even while buffers
            // remain.
            wake_.wait(lock, [&] { return stopping_ || !queued_.empty(); });
            if (stopping_) break;
            buffer = queued_.front();
            queued_.pop_front();
        }
        // play returns false only while stopping, and the next wait then breaks out of the loop.
        if (!play(*buffer)) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A stop that came during playing keeps this buffer from being called back.
            if (stopping_) break;
        }
        // The played buffer goes back to its owner, on this thread, one at a time.
        callback_(*owner_, buffer);
    }
    if (output_) output_->flush();
}

bool AudioQueue::Engine::play(const AudioQueueBuffer& buffer) {
    for (std::uint32_t i = 0; i < buffer.mPacketDescriptionCount; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return false;
        }
        const auto& d = buffer.mPacketDescriptions[i];
        // Empty descriptions, and descriptions whose bytes reach past mAudioDataByteSize, are
        // skipped. The sum is taken in 64 bits so that it cannot wrap: offset 100 with size 50 in
        // a 120-byte fill is skipped.
        if (d.mStartOffset < 0 || std::uint64_t(d.mStartOffset) + d.mDataByteSize > buffer.mAudioDataByteSize ||
            d.mDataByteSize == 0)
            continue;
        // The packet is reused: its previous data is released before new storage is made.
        av_packet_unref(packet_);
        if (av_new_packet(packet_, static_cast<int>(d.mDataByteSize)) < 0) continue;
        std::memcpy(packet_->data, buffer.mAudioData.data() + d.mStartOffset, d.mDataByteSize);
        if (avcodec_send_packet(decoder_, packet_) < 0) continue;  // a damaged packet is skipped
        // One packet may yield several frames, or none until later packets arrive; every frame
        // ready now is played.
        while (avcodec_receive_frame(decoder_, frame_) == 0) {
            playFrame(frame_);
            av_frame_unref(frame_);
        }
    }
    return true;
}

bool AudioQueue::Engine::playFrame(AVFrame* frame) {
    if (frame->nb_samples <= 0) return false;
    // The output is at most stereo; a frame with more channels is converted down to 2.
    const int channels = std::min(frame->ch_layout.nb_channels, 2);
    // The resampler is rebuilt and the output reopened only when the rate or the capped channel
    // count changes. The output keeps the frame's own rate; only the sample format and the layout
    // change.
    if (!resampler_ || frame->sample_rate != outRate_ || channels != outChannels_) {
        if (resampler_) swr_free(&resampler_);
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, channels);
        if (swr_alloc_set_opts2(&resampler_, &outLayout, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
            swr_init(resampler_) < 0) {
            if (resampler_) swr_free(&resampler_);
            return false;
        }
        outRate_ = frame->sample_rate;
        outChannels_ = channels;
        // If the output cannot be opened, frames are still converted and counted in framesPlayed_,
        // but they are not written.
        outputOpen_ = output_ && output_->open(outRate_, outChannels_);
        if (!outputOpen_) foundation::logLine("AudioQueue: the audio output could not be opened");
    }
    // Room for nb_samples frames of outChannels_ samples each, plus 64 spare samples.
    samples_.resize(size_t(frame->nb_samples) * outChannels_ + 64);
    uint8_t* out = reinterpret_cast<uint8_t*>(samples_.data());
    // Converts at most nb_samples frames into the interleaved buffer; a result of zero or less
    // drops the frame.
    const int frames = swr_convert(resampler_, &out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                                   frame->nb_samples);
    if (frames <= 0) return false;
    // Written in pieces of about 20 ms, so that a stop is noticed quickly.
    const int piece = std::max(1, outRate_ / 50);
    for (int at = 0; at < frames; at += piece) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return false;
        }
        // The last piece may be shorter: 2000 frames at 44100 Hz are written as 882, 882 and 236.
        const int n = std::min(piece, frames - at);
        if (outputOpen_) output_->write(samples_.data() + size_t(at) * outChannels_, size_t(n));
        std::lock_guard<std::mutex> lock(mutex_);
        framesPlayed_ += n;
    }
    return true;
}

}  // namespace media
