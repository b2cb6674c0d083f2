// The audio queue on real compressed audio: the formats it takes, buffers played in order and
// handed back on its own thread, no callback after disposal, and the tone of an AAC and an MP3
// file heard on a real PulseAudio server's null sink at the right pitch and length.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/media/AudioQueue.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace media;

// A file of a pure tone made by Debian's ffmpeg.
std::string makeTone(const std::string& dir, const std::string& name, int hz, double seconds, const std::string& codecArgs) {
    // The path is in the test's temporary folder. It comes back empty when the ffmpeg command
    // exits with anything but 0, and every caller asserts on that before reading the file.
    const std::string path = dir + "/" + name;
    // The lavfi sine source gives a single-frequency tone at 44.1 kHz, and -ac 2 makes it stereo.
    // codecArgs picks the encoder and bit rate, and ffmpeg picks the container from the file
    // name's extension.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=" +
                            std::to_string(seconds) + " -ac 2 " + codecArgs + " '" + path + "'";
    return std::system(cmd.c_str()) == 0 ? path : "";
}

// The compressed packets of a file's audio stream, with what the queue needs to know.
struct AudioFile {
    // Only the sample rate, format ID, frames per packet and channel count are set from the
    // stream. Every other field keeps the type's default.
    AudioStreamBasicDescription format;
    // The codec's extradata, handed to the queue as its cookie. It is empty when the stream
    // carries none.
    std::vector<std::uint8_t> cookie;
    std::vector<std::vector<std::uint8_t>> packets;
    // Bit rate in bits per second as FFmpeg reports it, or 0 when unknown. The pitch test uses it
    // to size its buffers.
    int bitRate = 0;
};

// A file that cannot be opened, or has no audio stream, gives an AudioFile with no packets. The
// tests catch that with their packet-count assertions.
AudioFile readAudio(const std::string& path) {
    AudioFile f;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return f;
    // Probing fills codec parameters such as frame_size, which the header alone may leave unset.
    avformat_find_stream_info(ctx, nullptr);
    const int stream = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream >= 0) {
        const AVCodecParameters* p = ctx->streams[stream]->codecpar;
        f.format.mSampleRate = p->sample_rate;
        // Only AAC, MP3 and AC-3 map to queue format IDs. Any other codec becomes 0, which the
        // first test shows the queue refuses.
        f.format.mFormatID = p->codec_id == AV_CODEC_ID_AAC ? kAudioFormatMPEG4AAC
                             : p->codec_id == AV_CODEC_ID_MP3 ? kAudioFormatMPEGLayer3
                             : p->codec_id == AV_CODEC_ID_AC3 ? kAudioFormatAC3 : 0;
        f.format.mFramesPerPacket = static_cast<std::uint32_t>(p->frame_size);
        f.format.mChannelsPerFrame = static_cast<std::uint32_t>(p->ch_layout.nb_channels);
        f.cookie.assign(p->extradata, p->extradata + p->extradata_size);
        f.bitRate = static_cast<int>(p->bit_rate);
        AVPacket* pkt = av_packet_alloc();
        // Reads the whole file. Packets of other streams are unreferenced and dropped.
        while (av_read_frame(ctx, pkt) >= 0) {
            if (pkt->stream_index == stream) f.packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return f;
}

// Fills a buffer with whole packets from a cursor; false when none fitted.
bool fill(AudioQueueBuffer& b, const AudioFile& f, size_t& next) {
    // The size and count start at zero, so a buffer the queue hands back is refilled from its
    // start.
    b.mAudioDataByteSize = 0;
    b.mPacketDescriptionCount = 0;
    // Filling stops when packets run out or the descriptions are full. For example, 96 kbps AAC
    // packets of 1024 frames at 44.1 kHz are about 280 bytes each. A 4096-byte buffer with 8
    // descriptions therefore runs out of descriptions at roughly 2.2 KB.
    while (next < f.packets.size() && b.mPacketDescriptionCount < b.mPacketDescriptionCapacity) {
        const auto& p = f.packets[next];
        // A packet that does not fit ends this buffer without being consumed. next stays on it, so
        // it leads the following buffer. A packet bigger than the whole capacity would stop
        // filling from then on.
        if (p.size() > b.mAudioDataBytesCapacity - b.mAudioDataByteSize) break;
        std::memcpy(b.mAudioData.data() + b.mAudioDataByteSize, p.data(), p.size());
        // Each description holds the packet's offset within the buffer, its frame count and its
        // byte size.
        b.mPacketDescriptions[b.mPacketDescriptionCount++] = {b.mAudioDataByteSize, f.format.mFramesPerPacket,
                                                               static_cast<std::uint32_t>(p.size())};
        b.mAudioDataByteSize += static_cast<std::uint32_t>(p.size());
        ++next;
    }
    // False means the file is used up (or its next packet cannot fit). Callers then leave the
    // buffer out of the queue.
    return b.mPacketDescriptionCount > 0;
}

class AudioQueueTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::makeTempDir("ornivo-audio"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(AudioQueueTest, TakesTheFormatsItCanDecodeAndRefusesOthers) {
    struct Case {
        std::uint32_t formatID;
        bool taken;
    };
    // The three compressed formats must be taken. Linear PCM and a zero format ID must be refused,
    // and refusal must also leave the out-pointer empty.
    for (const Case c : {Case{kAudioFormatMPEG4AAC, true}, Case{kAudioFormatMPEGLayer3, true}, Case{kAudioFormatAC3, true},
                         Case{fourCC("lpcm"), false}, Case{0, false}}) {
        AudioStreamBasicDescription f;
        f.mSampleRate = 44100;
        f.mFormatID = c.formatID;
        f.mChannelsPerFrame = 2;
        f.mFramesPerPacket = 1024;
        std::unique_ptr<AudioQueue> q;
        // The silent output lets this test run without any sound server.
        const OSStatus s = AudioQueue::newOutput(f, [](AudioQueue&, AudioQueueBuffer*) {}, q, {}, makeSilentSoundOutput());
        EXPECT_EQ(s == noErr, c.taken) << c.formatID;
        EXPECT_EQ(q != nullptr, c.taken);
    }
}

TEST_F(AudioQueueTest, PlaysBuffersInOrderCallsBackOnItsOwnThreadAndNeverAfterDisposal) {
    const auto path = makeTone(dir_, "tone.mp4", 440, 2, "-c:a aac -b:a 96k");
    ASSERT_FALSE(path.empty());
    const AudioFile file = readAudio(path);
    ASSERT_GT(file.packets.size(), 50u);
    // Atomic, because the queue's thread writes these while the test thread reads them.
    std::atomic<int> callbacks{0};
    std::atomic<bool> onOwnThread{true};
    const auto testThread = std::this_thread::get_id();
    size_t next = 0;
    std::unique_ptr<AudioQueue> queue;
    ASSERT_EQ(AudioQueue::newOutput(file.format, [&](AudioQueue& q, AudioQueueBuffer* b) {
        // Once any callback runs on the test's thread, the flag stays false for good.
        onOwnThread = onOwnThread && std::this_thread::get_id() != testThread;
        ++callbacks;
        // After start() only the callback moves the shared cursor. It refills the buffer it was
        // handed and puts it back.
        if (fill(*b, file, next)) q.enqueueBufferWithParameters(b);
    }, queue, file.cookie, makeSilentSoundOutput()), noErr);
    // Three buffers are primed before start(), each with 4096 bytes and room for 8 packets.
    AudioQueueBuffer* buffers[3];
    for (auto*& b : buffers) {
        ASSERT_EQ(queue->allocateBufferWithPacketDescriptions(4096, 8, &b), noErr);
        ASSERT_TRUE(fill(*b, file, next));
        ASSERT_EQ(queue->enqueueBufferWithParameters(b), noErr);
    }
    // A null buffer is refused with kAudioQueueErr_InvalidBuffer.
    EXPECT_EQ(queue->enqueueBufferWithParameters(nullptr), kAudioQueueErr_InvalidBuffer);
    ASSERT_EQ(queue->start(), noErr);
    // Let it play a while, then dispose of it in the middle of the tone.
    for (int i = 0; i < 200 && callbacks < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(callbacks.load(), 4);
    EXPECT_GT(queue->framesPlayed(), 0);
    // The queue is disposed of while it is still playing. The 400 ms wait that follows gives any
    // late callback time to show up in the count.
    queue.reset();
    const int atDisposal = callbacks;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(callbacks.load(), atDisposal) << "a callback ran after the queue was disposed of";
    EXPECT_TRUE(onOwnThread);
    // A cursor short of the end shows the disposal came in the middle of the tone, while buffers
    // were still being refilled.
    EXPECT_LT(next, file.packets.size()) << "disposed before the end";
}

TEST_F(AudioQueueTest, AQueueDisposedOfFromItsOwnCallbackEndsItsThreadSafely) {
    const auto path = makeTone(dir_, "tone.mp4", 440, 2, "-c:a aac -b:a 96k");
    ASSERT_FALSE(path.empty());
    const AudioFile file = readAudio(path);
    ASSERT_GT(file.packets.size(), 20u);
    // An output that tells when it is flushed (the thread's last step) and when it goes.
    struct Watch {
        // The output's destructor copies flushed into flushedBeforeGone. That records whether
        // flush() came before the output was destroyed.
        std::atomic<bool> flushed{false}, gone{false}, flushedBeforeGone{false};
    };
    struct WatchedOutput : SoundOutput {
        explicit WatchedOutput(std::shared_ptr<Watch> w) : watch(std::move(w)), silent(makeSilentSoundOutput()) {}
        ~WatchedOutput() override {
            watch->flushedBeforeGone = watch->flushed.load();
            watch->gone = true;
        }
        bool open(int rate, int channels) override { return silent->open(rate, channels); }
        bool write(const std::int16_t* samples, std::size_t frames) override { return silent->write(samples, frames); }
        void drain() override {}
        void flush() override { watch->flushed = true; }
        std::string name() const override { return "watched"; }
        std::shared_ptr<Watch> watch;
        std::unique_ptr<SoundOutput> silent;
    };
    auto watch = std::make_shared<Watch>();
    std::atomic<int> callbacks{0};
    size_t next = 0;
    std::unique_ptr<AudioQueue> queue;
    ASSERT_EQ(AudioQueue::newOutput(file.format, [&](AudioQueue& q, AudioQueueBuffer* b) {
        // On the second callback the owner's unique_ptr is reset from inside the queue's own
        // thread. That buffer is not refilled.
        if (++callbacks == 2) {
            queue.reset();  // the owner lets go of the queue from its callback
            return;
        }
        if (fill(*b, file, next)) q.enqueueBufferWithParameters(b);
    }, queue, file.cookie, std::make_unique<WatchedOutput>(watch)), noErr);
    // Three primed buffers of 2048 bytes, each with room for 4 packets.
    for (int i = 0; i < 3; ++i) {
        AudioQueueBuffer* b = nullptr;
        ASSERT_EQ(queue->allocateBufferWithPacketDescriptions(2048, 4, &b), noErr);
        ASSERT_TRUE(fill(*b, file, next));
        ASSERT_EQ(queue->enqueueBufferWithParameters(b), noErr);
    }
    ASSERT_EQ(queue->start(), noErr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!watch->gone && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(watch->gone) << "the queue's thread never ended";
    EXPECT_TRUE(watch->flushedBeforeGone) << "what the thread used went before the thread had ended";
    // Exactly two: no callback may follow the one that disposed of the queue.
    EXPECT_EQ(callbacks.load(), 2);
}

TEST_F(AudioQueueTest, ThePulseOutputOpensAgainAndARefusedFormatLeavesNoStreamBehind) {
    testsupport::SoundServer server;
    // The test is skipped, with the server's own reason, when no sound server can be had.
    if (server.unavailable()) GTEST_SKIP() << *server.unavailable();
    auto output = makePulseSoundOutput();
    ASSERT_TRUE(output) << "the sound server does not answer";
    // 441 stereo frames of zeros, which is 10 ms at 44.1 kHz.
    const std::vector<std::int16_t> silence(2 * 441);
    struct Case {
        int rate, channels;
        bool opens;
    };
    // Each open replaces the stream before; one it refuses leaves none to write to or free.
    for (const Case c : {Case{44100, 2, true}, Case{0, 2, false}, Case{48000, 1, true}, Case{44100, 0, false},
                         Case{44100, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        // A zero rate or zero channel count must fail to open. The write that follows must then
        // fail too, because no stream is left.
        EXPECT_EQ(output->open(c.rate, c.channels), c.opens);
        EXPECT_EQ(output->write(silence.data(), 441), c.opens);
        output->flush();
    }
    // A negative channel count is refused right after a good open.
    EXPECT_FALSE(output->open(22050, -1));
    output.reset();
}

TEST_F(AudioQueueTest, TheToneIsHeardOnTheSoundServerAtItsPitchAndLength) {
    testsupport::SoundServer server;
    if (server.unavailable()) GTEST_SKIP() << *server.unavailable();
    struct Case {
        const char* file;
        int hz;
        const char* codec;
    };
    // An AAC tone at 440 Hz in MP4, then an MP3 tone at 880 Hz in FLV.
    for (const Case c : {Case{"tone.mp4", 440, "-c:a aac -b:a 128k"}, Case{"tone.flv", 880, "-c:a libmp3lame -b:a 128k"}}) {
        SCOPED_TRACE(c.file);
        const auto path = makeTone(dir_, c.file, c.hz, 2.0, c.codec);
        ASSERT_FALSE(path.empty());
        const AudioFile file = readAudio(path);
        ASSERT_FALSE(file.packets.empty());
        auto output = makePulseSoundOutput();
        ASSERT_TRUE(output) << "the sound server does not answer";
        std::atomic<bool> drained{false};
        // Counts the three buffers still out. A buffer that finds nothing left to fill, whether at
        // priming or on its return, counts down instead of going back. drained is set when the
        // last one comes back empty.
        std::atomic<int> inFlight{3};
        size_t next = 0;
        std::unique_ptr<AudioQueue> queue;
        ASSERT_EQ(AudioQueue::newOutput(file.format, [&](AudioQueue& q, AudioQueueBuffer* b) {
            if (fill(*b, file, next))
                q.enqueueBufferWithParameters(b);
            else if (--inFlight == 0)
                drained = true;
        }, queue, file.cookie, std::move(output)), noErr);
        EXPECT_EQ(queue->outputName(), "pulseaudio");
        // Recording starts before the queue plays, so the tone's start is caught.
        ASSERT_TRUE(server.startRecording());
        // Three seconds of data at the stream's bit rate, but no less than 4096 bytes. At 128 kbps
        // that is 128000 × 3 / 8 = 48000 bytes.
        const std::uint32_t capacity = std::max(4096, file.bitRate * 3 / 8);
        for (int i = 0; i < 3; ++i) {
            AudioQueueBuffer* b = nullptr;
            // 44100 × 3 / 1024 = 129, plus 1, gives 130 descriptions. That is enough 1024-frame
            // packets for three seconds, matching the byte capacity.
            ASSERT_EQ(queue->allocateBufferWithPacketDescriptions(capacity, 44100 * 3 / 1024 + 1, &b), noErr);
            if (fill(*b, file, next))
                queue->enqueueBufferWithParameters(b);
            else
                --inFlight;
        }
        ASSERT_EQ(queue->start(), noErr);
        // Waits up to 400 × 20 ms = 8 s for all buffers to come back empty.
        for (int i = 0; i < 400 && !drained; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(drained);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the monitor runs late
        queue.reset();
        const auto recording = server.stopRecording();
        const double heard = testsupport::audibleSeconds(recording, testsupport::SoundServer::kRecordRate);
        // The audible length is measured from the recording and must be within 0.35 s of the 2 s
        // made.
        EXPECT_NEAR(heard, 2.0, 0.35) << "seconds of tone";
        // Pitch must be within 3%: ±13.2 Hz at 440 Hz and ±26.4 Hz at 880 Hz.
        EXPECT_NEAR(testsupport::dominantFrequency(recording, testsupport::SoundServer::kRecordRate), c.hz, c.hz * 0.03);
    }
}

}  // namespace
