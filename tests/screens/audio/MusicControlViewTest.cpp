// The audio-only player: the format per codec, the buffers' sizes, filling buffers from a
// recorded reader, what it refuses, and a saved movie's tone heard on a real sound server.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "core/DataManager.h"
#include "core/UtilEx.h"
#include "core/models/MovieDetail.h"
#include "platform/foundation/RunLoop.h"
#include "screens/movie/MusicControlView.h"
#include "tests/support/SoundServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UiReset.h"

namespace {

namespace fs = std::filesystem;
using foundation::RunLoop;
using media::AudioQueueBuffer;
using Packet = MusicControlView::Packet;

// Each case builds a bare 44100 Hz stereo codec context and asks formatFor for a queue format; a
// refused codec must give no value, and a taken one must carry the expected format id, flags and
// frames per packet.
TEST(MusicControlView, FormatPerCodec) {
    struct Case {
        AVCodecID codec;
        int frameSize;
        bool taken;
        std::uint32_t formatID, flags, framesPerPacket;
    };
    // A frame size of 0 falls back to the codec's usual size: 1024 for AAC, 1152 for MP3. Vorbis
    // and 16-bit PCM must be refused outright rather than mapped to some other format.
    const Case cases[] = {
        {AV_CODEC_ID_AAC, 1024, true, media::kAudioFormatMPEG4AAC, 1, 1024},
        {AV_CODEC_ID_MP3, 1152, true, media::kAudioFormatMPEGLayer3, 0, 1152},
        {AV_CODEC_ID_AC3, 1536, true, media::kAudioFormatAC3, 0, 1536},
        {AV_CODEC_ID_AAC, 0, true, media::kAudioFormatMPEG4AAC, 1, 1024},  // no frame size: the codec's own
        {AV_CODEC_ID_MP3, 0, true, media::kAudioFormatMPEGLayer3, 0, 1152},
        {AV_CODEC_ID_VORBIS, 1024, false, 0, 0, 0},                          // refused, not taken for AC-3
        {AV_CODEC_ID_PCM_S16LE, 1, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(avcodec_get_name(c.codec));
        // A context with no codec attached gets default fields; it is freed at the end of each
        // pass so no case leaks into the next.
        AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
        ctx->codec_id = c.codec;
        ctx->sample_rate = 44100;
        ctx->frame_size = c.frameSize;
        // The default two-channel layout is stereo, which the taken formats must report as 2
        // channels per frame.
        av_channel_layout_default(&ctx->ch_layout, 2);
        auto f = MusicControlView::formatFor(*ctx);
        ASSERT_EQ(f.has_value(), c.taken);
        if (f) {
            EXPECT_EQ(f->mFormatID, c.formatID);
            EXPECT_EQ(f->mFormatFlags, c.flags);
            EXPECT_EQ(f->mFramesPerPacket, c.framesPerPacket);
            EXPECT_EQ(f->mSampleRate, 44100);
            EXPECT_EQ(f->mChannelsPerFrame, 2u);
            // A compressed format leaves these three fields unset, so all three are expected to be
            // zero; summing them checks them in one line.
            EXPECT_EQ(f->mBytesPerPacket + f->mBytesPerFrame + f->mBitsPerChannel, 0u);
        }
        avcodec_free_context(&ctx);
    }
}

TEST(MusicControlView, BufferSizes) {
    // Capacity is three seconds at the bit rate: 320000 / 8 × 3 = 120000 bytes, and 128000 / 8 × 3
    // = 48000. At 8000 bits/s this gives 3000 bytes, which falls below the floor, so
    // kMinimumBufferBytes is expected.
    EXPECT_EQ(MusicControlView::bufferByteCapacity(320000), 120000u);  // three seconds at the bit rate
    EXPECT_EQ(MusicControlView::bufferByteCapacity(128000), 48000u);
    EXPECT_EQ(MusicControlView::bufferByteCapacity(0), MusicControlView::kMinimumBufferBytes);  // no bit rate
    EXPECT_EQ(MusicControlView::bufferByteCapacity(8000), MusicControlView::kMinimumBufferBytes);
    // These counts match three seconds of packets, rounded down, plus one. For example, 44100 × 3
    // / 1024 ≈ 129.2 gives 130, 48000 × 3 / 1152 = 125 gives 126, and 48000 × 3 / 1536 = 93.75
    // gives 94.
    EXPECT_EQ(MusicControlView::packetDescriptionCapacity(44100, 1024), 130u);
    EXPECT_EQ(MusicControlView::packetDescriptionCapacity(48000, 1152), 126u);
    EXPECT_EQ(MusicControlView::packetDescriptionCapacity(48000, 1536), 94u);
}

TEST(MusicControlView, BuffersTakeWholePacketsAndCarryTheOneThatDidNotFit) {
    // A recorded reader: packets of these sizes, 10 ms apart in a millisecond time base.
    const std::vector<size_t> sizes = {100, 200, 300, 400, 500, 900, 50};
    // The lambda captures this cursor by reference, so the second part can rewind the same reader
    // by setting it back to 0.
    size_t at = 0;
    MusicControlView::PacketSource reader = [&]() -> std::optional<Packet> {
        if (at >= sizes.size()) return std::nullopt;
        Packet p;
        // Each packet's bytes hold its own number plus one, so packets carried between buffers
        // stay distinguishable.
        p.data.assign(sizes[at], static_cast<std::uint8_t>(at + 1));
        p.dts = static_cast<std::int64_t>(at * 10);
        p.hasDts = true;
        ++at;
        return p;
    };
    media::AudioStreamBasicDescription format;
    format.mSampleRate = 44100;
    format.mFramesPerPacket = 1024;
    AudioQueueBuffer buffer;
    buffer.mAudioDataBytesCapacity = 700;
    buffer.mAudioData.resize(700);
    buffer.mPacketDescriptionCapacity = 10;
    buffer.mPacketDescriptions.resize(10);
    // This holds the packet that did not fit in one buffer. It goes into the next fillBuffer call
    // and must persist across the whole loop.
    std::optional<Packet> carried;
    struct Fill {
        std::vector<std::uint32_t> sizes;
        double startSample;
    };
    // 900 fits no buffer and is skipped; nothing is lost between buffers.
    const Fill expected[] = {{{100, 200, 300}, 0}, {{400}, 30 * 44.1}, {{500, 50}, 40 * 44.1}, {{}, 0}};
    for (const auto& e : expected) {
        media::AudioTimeStamp start;
        // The 0.001 time base makes each dts a count of milliseconds, which is then turned into a
        // sample time at the format's rate.
        const auto n = MusicControlView::fillBuffer(buffer, reader, carried, format, 0.001, start);
        std::vector<std::uint32_t> got;
        std::uint32_t offset = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const auto& d = buffer.mPacketDescriptions[i];
            // Descriptions must lie back to back in the data, and each must carry the format's
            // 1024 frames per packet.
            EXPECT_EQ(d.mStartOffset, offset);
            EXPECT_EQ(d.mVariableFramesInPacket, 1024u);
            offset += d.mDataByteSize;
            got.push_back(d.mDataByteSize);
        }
        EXPECT_EQ(got, e.sizes);
        EXPECT_EQ(buffer.mAudioDataByteSize, offset);
        // An empty fill sets no start time, so it is checked only when packets were placed.
        if (n > 0) {
            EXPECT_NEAR(start.mSampleTime, e.startSample, 1e-6);
            EXPECT_EQ(start.mFlags, media::kAudioTimeStampSampleTimeValid);
        }
    }
    // The description capacity ends a fill as well.
    at = 0;
    carried.reset();
    buffer.mAudioDataBytesCapacity = 700;
    // With only two descriptions, 100 and 200 fill the slots while 300 bytes still remain. The
    // fill must stop at 2 even though the bytes have room.
    buffer.mPacketDescriptionCapacity = 2;
    media::AudioTimeStamp start;
    EXPECT_EQ(MusicControlView::fillBuffer(buffer, reader, carried, format, 0.001, start), 2u);
}

// Each test gets a fresh Movies/Encoded folder under the caches directory, because saved movies'
// stored paths are resolved against that directory.
class SavedMovieTest : public testsupport::ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        fs::create_directories(UtilEx::cachesDirectory() + "/Movies/Encoded");
    }
    void TearDown() override {
        // The panel is dropped first, so that its shutdown hand-backs run on the main loop before
        // the UI layer is reset.
        panel_.reset();
        // A predicate that never holds makes runUntil run for the full 0.2 seconds.
        RunLoop::main().runUntil([] { return false; }, 0.2);
        RunLoop::main().advance(3);  // a fading message holds itself until it has faded
        testsupport::resetUiLayer();
        ManualClockTest::TearDown();
    }
    // A tone, made by Debian's ffmpeg.
    static void writeTone(const std::string& path, int hz, double seconds, const std::string& codec) {
        // ffmpeg's lavfi sine source writes a 44100 Hz stereo tone, with -y overwriting any
        // earlier file. The path is single-quoted for the shell, and a non-zero exit fails the
        // test.
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=frequency=" + std::to_string(hz) +
                                ":sample_rate=44100:duration=" + std::to_string(seconds) + " -ac 2 " + codec + " '" + path + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // The row is only inserted into the context; nothing here saves it.
    static std::shared_ptr<MovieDetail> storedMovie(const std::string& title, const std::string& moviePath) {
        auto context = DataManager::sharedManager().managedObjectContext(std::string("MovieDetail"));
        auto movie = context->insert<MovieDetail>("MovieDetail");
        movie->setTitle(title);
        movie->setMoviePath(moviePath);
        return movie;
    }
    // A saved movie of a tone, with its row in the store.
    std::shared_ptr<MovieDetail> savedTone(const std::string& file, int hz, double seconds, const std::string& codec) {
        // The row stores a path relative to the caches directory, which the panel turns into a
        // full path (see moviePath in the next test).
        const std::string relative = "Movies/Encoded/" + file;
        writeTone(UtilEx::cachesDirectory() + "/" + relative, hz, seconds, codec);
        return storedMovie(file, relative);
    }
    std::shared_ptr<MusicControlView> panel() {
        // The panel is loaded once and reused for the rest of the test; TearDown releases it.
        if (!panel_) panel_ = MusicControlView::load();
        return panel_;
    }
    // Presses play and waits until the load has handed over (or given up).
    void play() {
        panel()->togglePlay();
        // This returns on playing or after 10 seconds, so callers must still check isPlaying
        // themselves.
        RunLoop::main().runUntil([&] { return panel_->isPlaying(); }, 10);
    }
    testsupport::TempHome home_;
    std::shared_ptr<MusicControlView> panel_;
};

TEST_F(SavedMovieTest, ShowingAMoviePlaysNothingAndWhatCannotPlayMakesNoQueue) {
    auto movie = savedTone("shown.mp4", 440, 1, "-c:a aac");
    ASSERT_TRUE(panel());
    panel()->updateDetail(movie);
    // Showing a movie fills in its title and resolved path. Running the loop for 0.3 seconds shows
    // that it does not start playing on its own.
    EXPECT_EQ(panel()->titleLabel->text(), "shown.mp4");
    EXPECT_EQ(panel()->moviePath(), UtilEx::cachesDirectory() + "/Movies/Encoded/shown.mp4");
    RunLoop::main().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(panel()->isPlaying());

    struct Case {
        const char* what;
        std::shared_ptr<MovieDetail> movie;
    };
    auto missing = savedTone("gone.mp4", 440, 1, "-c:a aac");
    fs::remove(UtilEx::cachesDirectory() + "/Movies/Encoded/gone.mp4");
    const Case cases[] = {
        {"a file that is not there", missing},
        {"an audio codec the queue cannot play", savedTone("vorbis.mp4", 440, 1, "-c:a libvorbis")},
        {"no audio at all", [&] {
             auto m = savedTone("video.mp4", 440, 1, "-c:a aac");
             const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4 '" +
                                     UtilEx::cachesDirectory() + "/Movies/Encoded/video.mp4'";
             EXPECT_EQ(std::system(cmd.c_str()), 0);
             return m;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        panel()->updateDetail(c.movie);
        // In each case play is pressed and given a second. No queue may start, and no initial
        // buffer may be enqueued.
        panel()->togglePlay();
        RunLoop::main().runUntil([] { return false; }, 1.0);
        EXPECT_FALSE(panel()->isPlaying());
        EXPECT_EQ(panel()->initialBuffersEnqueued(), 0);
    }
}

TEST_F(SavedMovieTest, AStoredPathThatLeavesTheCachesFolderPlaysNothing) {
    // A playable file beside the caches folder.
    const std::string outside = fs::path(UtilEx::cachesDirectory()).parent_path().string() + "/outside.mp4";
    writeTone(outside, 440, 1, "-c:a aac");
    // These paths climb out of the caches folder, are absolute, name a hidden file (also with a
    // doubled slash), or are empty. Each must leave moviePath empty while the title is still
    // shown.
    const std::string hostile[] = {"../outside.mp4", "Movies/../../outside.mp4", "Movies/Encoded/../../../outside.mp4",
                                   outside, "Movies//Encoded/.hidden.mp4", "Movies/Encoded/.hidden.mp4", ""};
    for (const std::string& path : hostile) {
        SCOPED_TRACE(path);
        panel()->updateDetail(storedMovie("hostile", path));
        EXPECT_EQ(panel()->titleLabel->text(), "hostile");
        EXPECT_EQ(panel()->moviePath(), "");
    }
    // Pressing play on a path that escapes must play nothing, even though a playable file is
    // really there.
    panel()->updateDetail(storedMovie("outside", "../outside.mp4"));
    panel()->togglePlay();
    RunLoop::main().runUntil([&] { return panel_->isPlaying(); }, 1.0);
    EXPECT_FALSE(panel()->isPlaying());
    EXPECT_EQ(panel()->initialBuffersEnqueued(), 0);
}

TEST_F(SavedMovieTest, AShortFileFillsOneBufferAndASecondPlayReplacesTheFirst) {
    panel()->updateDetail(savedTone("short.mp4", 440, 1, "-c:a aac -b:a 96k"));
    play();
    EXPECT_TRUE(panel()->isPlaying());
    // One second at 96 kbit/s is about 12000 bytes, well under a three-second buffer of 36000.
    EXPECT_EQ(panel()->initialBuffersEnqueued(), 1) << "one second of audio is less than one buffer";
    panel()->updateDetail(savedTone("long.flv", 440, 8, "-c:a libmp3lame -b:a 128k"));
    play();  // the first queue is stopped and disposed of before the second starts
    EXPECT_TRUE(panel()->isPlaying());
    // Eight seconds at 128 kbit/s is about 128000 bytes, so 48000-byte buffers take it in three.
    EXPECT_EQ(panel()->initialBuffersEnqueued(), 3);
    panel()->stopPlaying();
    EXPECT_FALSE(panel()->isPlaying());
}

// Waits for a flag another thread sets, within a limit that holds on a loaded machine.
bool waitFor(const std::atomic<bool>& flag, double seconds = 20) {
    // This uses real time rather than the manual clock, because the flags are set by the queue's
    // thread.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag;
}

TEST_F(SavedMovieTest, PlayingEndsOnlyOnceARefillStillReadingHasFinished) {
    // A reader on slow storage: the first read of a refill (on the queue's thread) is held
    // until playing is being ended, and a while after.
    struct Gate {
        std::atomic<bool> refilling{false}, ending{false}, readDone{false};
    };
    enum class Path { PlayPressedAgain, PanelClosed };
    for (const Path path : {Path::PlayPressedAgain, Path::PanelClosed}) {
        SCOPED_TRACE(path == Path::PlayPressedAgain ? "play pressed again" : "panel closed");
        panel()->updateDetail(savedTone("slow.mp4", 440, 8, "-c:a aac -b:a 128k"));
        auto source = MusicControlView::openAudioFile(panel()->moviePath());
        ASSERT_TRUE(source);
        // A bit rate of 0 gives kMinimumBufferBytes, as the BufferSizes test shows.
        source->bitRate = 0;  // the smallest buffers (about a second each): the first refill comes soon
        auto gate = std::make_shared<Gate>();
        const auto loader = std::this_thread::get_id();
        source->packets = [read = source->packets, gate, loader]() {
            // The loader thread fills the initial buffers itself and passes straight through. Only
            // the first read on another thread wins the exchange and is held; later reads are not
            // delayed.
            if (std::this_thread::get_id() != loader && !gate->refilling.exchange(true)) {
                waitFor(gate->ending);
                // The 200 ms sleep after ending is signalled means that a stop which does not wait
                // for the refill would return before readDone is set.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                gate->readDone = true;
            }
            return read();
        };
        panel()->playSource(std::move(*source));
        ASSERT_TRUE(panel()->isPlaying());
        // The queue thread asks for a refill once the small initial buffers start playing out.
        ASSERT_TRUE(waitFor(gate->refilling)) << "no refill came";
        gate->ending = true;
        if (path == Path::PlayPressedAgain) {
            auto again = MusicControlView::openAudioFile(panel()->moviePath());
            ASSERT_TRUE(again);
            panel()->playSource(std::move(*again));
            EXPECT_TRUE(panel()->isPlaying());
            panel()->stopPlaying();
        } else {
            // Releasing the only panel reference is what ends playing on the closed-panel path.
            panel_.reset();
        }
        // Either way of ending must have waited for the held read to finish.
        EXPECT_TRUE(gate->readDone) << "playing ended before the refill that was reading";
    }
}

TEST_F(SavedMovieTest, ASavedMoviesToneIsHeardAtItsPitchAndLength) {
    testsupport::SoundServer server;
    // Without a sound server, the test is skipped with the reason it gives.
    if (server.unavailable()) GTEST_SKIP() << *server.unavailable();
    struct Case {
        const char* file;
        int hz;
        const char* codec;
    };
    for (const Case c : {Case{"tone.mp4", 440, "-c:a aac -b:a 128k"}, Case{"tone.flv", 660, "-c:a libmp3lame -b:a 128k"}}) {
        SCOPED_TRACE(c.file);
        panel()->updateDetail(savedTone(c.file, c.hz, 4.0, c.codec));
        ASSERT_TRUE(server.startRecording());
        play();
        ASSERT_TRUE(panel()->isPlaying());
        // This is a real sleep: the four-second tone plus 1.5 seconds for the monitor's delay.
        std::this_thread::sleep_for(std::chrono::milliseconds(4000 + 1500));  // the tone, and the monitor's delay
        panel()->stopPlaying();
        const auto recording = server.stopRecording();
        const int rate = testsupport::SoundServer::kRecordRate;
        // The tone must sound for 4 ± 0.4 seconds. Its pitch must fall within 3%: ±13.2 Hz at 440,
        // ±19.8 Hz at 660.
        EXPECT_NEAR(testsupport::audibleSeconds(recording, rate), 4.0, 0.4) << "seconds heard";
        EXPECT_NEAR(testsupport::dominantFrequency(recording, rate), c.hz, c.hz * 0.03);
    }
}

}  // namespace
