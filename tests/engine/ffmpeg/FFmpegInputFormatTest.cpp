/*
 * Tests how FFmpegInputFormat describes a file once loadFile returns, and how FFmpegWrapper and
 * FFmpegAudioDecode build on it. Each fixture is run through loadFile and checked for its return
 * code, container type, picture size, chosen stream indices, bit-rate bounds and duration. A
 * failed load must leave the object empty. The wrapper's inputFormatWithLoadFile must give an
 * input and an audio decoder together or neither, and a failed call drops what was held before.
 * Further tests cover per-stream clocks from initStreamInfo, limits on the decoder thread count,
 * and readPacket returning every audio packet in rising dts order and then nullptr for good.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "MediaFixtures.h"
#include "engine/FFmpeg/FFmpegAudioDecode.h"
#include "engine/FFmpeg/FFmpegInputFormat.h"
#include "engine/FFmpeg/FFmpegWrapper.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using mediatest::fixture;

namespace {

// One row per fixture. Stream indices of -1 mean no such stream, and each bit-rate pair is an
// inclusive range. A pair such as 128000, 128000 pins the exact value, and 0, 0 requires zero.
struct LoadCase {
    const char* name;
    int code;
    int fileFormat;
    int width, height;
    int videoIndex, audioIndex;
    int minAudioBitrate, maxAudioBitrate;
    long long minVideoBitrate, maxVideoBitrate;  // of the video decoder
};

// Each input the program may meet, and what opening it tells.
const LoadCase kLoadCases[] = {
    {"flv1_mp3.flv", 0, MOVIE_TYPE_FLV, 320, 240, 0, 1, 128000, 128000, 300000, 300000},
    {"h264_mp3.flv", 0, MOVIE_TYPE_FLV, 320, 240, 0, 1, 64000, 64000, 0, 0},
    {"audio_first.flv", 0, MOVIE_TYPE_FLV, 320, 240, 1, 0, 128000, 128000, 300000, 300000},
    {"aac.mp4", 0, MOVIE_TYPE_MP4, 320, 240, 0, 1, 100000, 320000, 2000001, 20000000},
    {"pcm.mov", 0, MOVIE_TYPE_MP4, 320, 240, 0, 1, 1411200, 1411200, 1, 2000000},
    {"two_audio.mp4", 0, MOVIE_TYPE_MP4, 320, 240, 0, 1, 1, 320000, 1, 2000000},
    {"subtitle.mp4", 0, MOVIE_TYPE_MP4, 320, 240, 1, 2, 1, 320000, 1, 2000000},
    {"audio_only.m4a", 0, MOVIE_TYPE_MP4, 0, 0, -1, 0, 1, 320000, 0, 0},
    {"rgb.mov", 0, MOVIE_TYPE_MP4, 160, 120, 0, -1, 0, 0, 1, 100000000},
    {"truncated.flv", 0, MOVIE_TYPE_FLV, 320, 240, 0, 1, 128000, 128000, 300000, 300000},
    {"subtitle_only.mp4", -3, -1, 0, 0, -1, -1, 0, 0, 0, 0},
    {"garbage.flv", -1, -1, 0, 0, -1, -1, 0, 0, 0, 0},
    {"playlist.m3u8", -1, -1, 0, 0, -1, -1, 0, 0, 0, 0},
    {"error_page.flv", -1, -1, 0, 0, -1, -1, 0, 0, 0, 0},
    {"empty.flv", -1, -1, 0, 0, -1, -1, 0, 0, 0, 0},
};

}  // namespace

// Every row goes through both loading paths: FFmpegInputFormat directly, then the wrapper.
TEST(FFmpegInputFormat, FixtureTable) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        std::string path = fixture(c.name);
        // An ASSERT inside the loop returns from the whole test, so a fixture that cannot be made
        // ends all remaining rows.
        ASSERT_FALSE(path.empty());
        FFmpegInputFormat input;
        EXPECT_EQ(input.loadFile(path), c.code);
        EXPECT_EQ(input.fileFormat(), c.fileFormat);
        EXPECT_EQ(input.width(), c.width);
        EXPECT_EQ(input.height(), c.height);
        EXPECT_EQ(input.videoStreamIndex(), c.videoIndex);
        EXPECT_EQ(input.audioStreamIndex(), c.audioIndex);
        EXPECT_EQ(input.isVideoStream(), c.videoIndex >= 0);
        EXPECT_EQ(input.isAudioStream(), c.audioIndex >= 0);
        // With aac.mp4 the audio rate may be anything from 100000 to 320000; with flv1_mp3.flv it
        // must be exactly 128000.
        EXPECT_GE(input.audioBitrate(), c.minAudioBitrate);
        EXPECT_LE(input.audioBitrate(), c.maxAudioBitrate);
        // With no video decoder the rate counts as 0, which is why audio-only and failed rows give
        // 0, 0.
        long long videoRate = input.videoCodecContext() ? input.videoCodecContext()->bit_rate : 0;
        EXPECT_GE(videoRate, c.minVideoBitrate);
        EXPECT_LE(videoRate, c.maxVideoBitrate);
        if (c.code == 0) {
            EXPECT_EQ(input.filePath(), path);
            // Every loadable fixture lasts strictly between 0.9 and 2.2 seconds.
            EXPECT_GT(input.duration(), 0.9);
            EXPECT_LT(input.duration(), 2.2);
        } else {
            // A failed load keeps no path, no duration and no format context, even though opening
            // was attempted.
            EXPECT_EQ(input.filePath(), "");
            EXPECT_EQ(input.duration(), 0);
            EXPECT_EQ(input.inputFormatContext(), nullptr);
        }
        if (c.videoIndex < 0) {
            // Without a video stream the aspect ratio is 0, not a ratio of the zero width and
            // height.
            EXPECT_EQ(input.aspectRatio(), 0);
        }

        FFmpegWrapper wrapper;
        FFmpegInputFormat* opened = wrapper.inputFormatWithLoadFile(path);
        // The wrapper returns a non-null input exactly when loadFile returns 0, and creates the
        // audio decoder on the same condition.
        EXPECT_EQ(opened != nullptr, c.code == 0);
        EXPECT_EQ(wrapper.audioDecode() != nullptr, c.code == 0);
        // The wrapper's inputFormat() is the very object it handed back, or null when loading
        // failed.
        EXPECT_EQ(wrapper.inputFormat(), opened);
    }
}

TEST(FFmpegInputFormat, MissingFileAndReloadAfterFailure) {
    FFmpegInputFormat input;
    EXPECT_EQ(input.loadFile(mediatest::scratchDir() + "/none.flv"), -1);
    // A name with a colon is still a file, not another protocol.
    EXPECT_EQ(input.loadFile("http://127.0.0.1:9/movie.flv"), -1);
    // The same object still loads a good file after two failed loads, so a failure leaves it
    // reusable.
    EXPECT_EQ(input.loadFile(fixture("flv1_mp3.flv")), 0);

    FFmpegWrapper wrapper;
    ASSERT_NE(wrapper.inputFormatWithLoadFile(fixture("flv1_mp3.flv")), nullptr);
    // A failed open lets go of the file held before.
    EXPECT_EQ(wrapper.inputFormatWithLoadFile(fixture("garbage.flv")), nullptr);
    // The failed open does not keep the earlier flv1 input; both the input and its audio decoder
    // are gone.
    EXPECT_EQ(wrapper.inputFormat(), nullptr);
    EXPECT_EQ(wrapper.audioDecode(), nullptr);
}

// The library left to itself plays a playlist (and fetches what it names); a download that
// turned out to be one must not open.
TEST(FFmpegInputFormat, PlaylistOpensOnlyWithoutTheWhitelist) {
    AVFormatContext* ctx = nullptr;
    // Opened with the library's defaults (no forced format, no options), the playlist succeeds and
    // is detected as hls, whereas loadFile rejects the same file with -1.
    ASSERT_EQ(avformat_open_input(&ctx, fixture("playlist.m3u8").c_str(), nullptr, nullptr), 0);
    EXPECT_STREQ(ctx->iformat->name, "hls");
    avformat_close_input(&ctx);

    FFmpegInputFormat input;
    EXPECT_EQ(input.loadFile(fixture("playlist.m3u8")), -1);
}

// two_audio.mp4 has two audio streams, and the one at index 1 must be chosen.
TEST(FFmpegInputFormat, FirstOfSeveralAudioStreamsIsChosen) {
    FFmpegInputFormat input;
    ASSERT_EQ(input.loadFile(fixture("two_audio.mp4")), 0);
    EXPECT_EQ(input.audioStreamIndex(), 1);
    EXPECT_EQ(input.audioCodecContext()->ch_layout.nb_channels, 1);  // the second is stereo
}

// With 1:1 samples the ratio is width over height, here 320/240, about 1.3333. With no declared
// sample shape it stays 0 instead of falling back to width over height.
TEST(FFmpegInputFormat, AspectRatioFromSampleAspect) {
    FFmpegInputFormat h264;  // 1:1 pixels declared
    ASSERT_EQ(h264.loadFile(fixture("h264_mp3.flv")), 0);
    EXPECT_NEAR(h264.aspectRatio(), 320.0 / 240.0, 1e-4);
    FFmpegInputFormat flv1;  // FLV1 declares no pixel shape
    ASSERT_EQ(flv1.loadFile(fixture("flv1_mp3.flv")), 0);
    EXPECT_EQ(flv1.aspectRatio(), 0);
}

// After initStreamInfo, subtitle.mp4 has entries only for its chosen video stream (1) and audio
// stream (2), and they are separate objects. The text stream, index 3 and index -1 all give
// nullptr.
TEST(FFmpegInputFormat, StreamInfoOnlyForChosenStreams) {
    FFmpegInputFormat input;
    ASSERT_EQ(input.loadFile(fixture("subtitle.mp4")), 0);
    input.initStreamInfo();
    EXPECT_EQ(input.getStreamInfo(0), nullptr);  // the text stream
    ASSERT_NE(input.getStreamInfo(1), nullptr);
    ASSERT_NE(input.getStreamInfo(2), nullptr);
    EXPECT_NE(input.getStreamInfo(1), input.getStreamInfo(2));
    EXPECT_EQ(input.getStreamInfo(3), nullptr);
    EXPECT_EQ(input.getStreamInfo(-1), nullptr);
    // A fresh entry has nextPts of kNoValue and pts of 0.
    EXPECT_EQ(input.getStreamInfo(2)->nextPts, FFmpegStreamInfo::kNoValue);
    EXPECT_EQ(input.getStreamInfo(2)->pts, 0);

    // A decoder that holds back reordered pictures starts its clock that many frames early.
    FFmpegInputFormat h264;
    ASSERT_EQ(h264.loadFile(fixture("h264_mp3.flv")), 0);
    h264.initStreamInfo();
    int held = h264.videoCodecContext()->has_b_frames;
    // Each held frame counts 1000000/25 = 40000, so a decoder holding 2 frames starts its video
    // pts at -80000.
    EXPECT_EQ(h264.getStreamInfo(0)->pts, -held * 1000000 / 25);
}

// Every packet of the audio stream in order, then nothing, again and again.
// The decoders take the thread count asked for, within bounds: each thread holds a copy of
// the decoder, so a wild count must not open hundreds of them.
TEST(FFmpegInputFormat, DecoderThreadCountIsBounded) {
    // A load with no thread request records the count the decoder picks by itself; that count is
    // what a negative request must give.
    FFmpegInputFormat automatic;
    ASSERT_EQ(automatic.loadFile(fixture("h264_4s.mp4")), 0);
    const int chosen = automatic.videoCodecContext()->thread_count;
    struct Case {
        int asked;
        int threads;  // of the H.264 decoder once open
    };
    // Requests of 1 and 3 are taken as they are, and kMaxDecoderThreads is kept. A request of 1000
    // is cut to kMaxDecoderThreads, and -4 behaves like no request.
    const Case cases[] = {
        {1, 1},
        {3, 3},
        {FFmpegInputFormat::kMaxDecoderThreads, FFmpegInputFormat::kMaxDecoderThreads},
        {1000, FFmpegInputFormat::kMaxDecoderThreads},
        {-4, chosen},  // automatic
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        FFmpegInputFormat input;
        // The second argument of loadFile is the requested decoder thread count.
        ASSERT_EQ(input.loadFile(fixture("h264_4s.mp4"), c.asked), 0);
        EXPECT_EQ(input.videoCodecContext()->thread_count, c.threads);
    }
}

TEST(FFmpegAudioDecode, ReadsAudioPacketsToTheEndAndPast) {
    for (const char* name : {"flv1_mp3.flv", "audio_first.flv", "audio_only.m4a", "truncated.flv"}) {
        SCOPED_TRACE(name);
        // How many audio packets the file has, counted with the library alone.
        int expected = 0;
        {
            AVFormatContext* ctx = nullptr;
            ASSERT_EQ(avformat_open_input(&ctx, fixture(name).c_str(), nullptr, nullptr), 0);
            avformat_find_stream_info(ctx, nullptr);
            int a = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            AVPacket* p = av_packet_alloc();
            while (av_read_frame(ctx, p) >= 0) {
                if (p->stream_index == a) ++expected;
                av_packet_unref(p);
            }
            av_packet_free(&p);
            avformat_close_input(&ctx);
        }
        // Requiring more than 10 packets keeps the count comparison from passing on a near-empty
        // file.
        ASSERT_GT(expected, 10);

        FFmpegWrapper wrapper;
        FFmpegInputFormat* input = wrapper.inputFormatWithLoadFile(fixture(name));
        ASSERT_NE(input, nullptr);
        FFmpegAudioDecode* reader = wrapper.audioDecode();
        ASSERT_NE(reader, nullptr);
        int count = 0;
        // Starting at INT64_MIN lets the first packet pass the strictly-rising dts check.
        int64_t lastDts = INT64_MIN;
        while (AVPacket* packet = reader->readPacket()) {
            EXPECT_EQ(packet->stream_index, input->audioStreamIndex());
            EXPECT_GT(packet->size, 0);
            ASSERT_NE(packet->data, nullptr);
            EXPECT_GT(packet->dts, lastDts);
            lastDts = packet->dts;
            ++count;
        }
        EXPECT_EQ(count, expected);
        // Once the end is reached it stays reached: three more calls still give nullptr.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(reader->readPacket(), nullptr);
    }
}

TEST(FFmpegAudioDecode, NoAudioStreamGivesNothing) {
    FFmpegWrapper wrapper;
    ASSERT_NE(wrapper.inputFormatWithLoadFile(fixture("rgb.mov")), nullptr);
    // rgb.mov has no audio, yet the wrapper still creates an audio decoder, and that decoder
    // yields nothing.
    EXPECT_EQ(wrapper.audioDecode()->readPacket(), nullptr);
    // A decoder built on a null input also returns nullptr instead of reading.
    FFmpegAudioDecode unopened(nullptr);
    EXPECT_EQ(unopened.readPacket(), nullptr);
}
