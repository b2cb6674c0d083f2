/*
 * Tests FFmpegOutputFormat: its static bit-rate rules for audio and video, the choice of container
 * from the output file name, stream indices handed out on first request, and encoder setup from a
 * loaded FFmpegInputFormat. buildVideoFormat has to run before any stream is added; without it
 * addVideoStream returns nullptr. In these tests video is added before audio, giving the two
 * streams ids 0 and 1.
 */
#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "engine/FFmpeg/FFmpegInputFormat.h"
#include "engine/FFmpeg/FFmpegOutputFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using mediatest::fixture;

// The rate depends on sample rate and channel count together: 44100 Hz gives 120000 mono and
// 256000 stereo. No row expects more than 256000, even 96000 Hz with 6 channels.
TEST(FFmpegOutputFormat, AudioBitRateBySampleRateAndChannels) {
    struct Case {
        int rate, channels, expected;
    };
    const Case cases[] = {
        {8000, 2, 32000},     {11025, 1, 32000},     {16000, 1, 80000},  {22050, 1, 80000},
        {22050, 2, 120000},   {44100, 2, 256000},    {44100, 1, 120000}, {48000, 1, 256000},
        {32000, 1, 191999},   {24000, 1, 143999},    {48000, 2, 256000}, {96000, 6, 256000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz x" + std::to_string(c.channels));
        EXPECT_EQ(FFmpegOutputFormat::audioBitRate(c.rate, c.channels), c.expected);
    }
}

// A given rate above 0 wins as it is, whether the input's rate is higher (1000000 against 3000000)
// or lower (2000000 against 100000). With 0 given, the input's rate is used but capped at 2000000
// (3000000 becomes 2000000), and an input rate of 0 or below gives 1000000.
TEST(FFmpegOutputFormat, VideoBitRateRule) {
    struct Case {
        int64_t given, input, expected;
    };
    const Case cases[] = {
        {0, 300000, 300000},    {0, 2000000, 2000000}, {0, 3000000, 2000000},
        {0, 0, 1000000},  // nothing usable declared
        {0, -5, 1000000},       {1000000, 3000000, 1000000}, {2000000, 100000, 2000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.given) + " / " + std::to_string(c.input));
        EXPECT_EQ(FFmpegOutputFormat::videoBitRate(c.given, c.input), c.expected);
    }
}

TEST(FFmpegOutputFormat, ContainerFromFileName) {
    std::string dir = mediatest::scratchDir();
    FFmpegOutputFormat mp4;
    // The .mp4 name selects the mp4 muxer and the path is stored. No stream exists yet, so both
    // stream checks are false.
    EXPECT_EQ(mp4.buildVideoFormat(dir + "/1234.mp4"), 0);
    ASSERT_NE(mp4.outputFormatContext(), nullptr);
    EXPECT_STREQ(mp4.outputFormatContext()->oformat->name, "mp4");
    EXPECT_EQ(mp4.filePath(), dir + "/1234.mp4");
    EXPECT_FALSE(mp4.isVideoStream());
    EXPECT_FALSE(mp4.isAudioStream());

    FFmpegOutputFormat unknown;
    // An extension with no matching container gives -1 and leaves no context.
    EXPECT_EQ(unknown.buildVideoFormat(dir + "/1234.nothing"), -1);
    EXPECT_EQ(unknown.outputFormatContext(), nullptr);
}

// Each kind gets its index the first time it is asked for and the same one afterwards. Audio asked
// first gets 0 here, and an unknown kind such as 7 gets -1.
TEST(FFmpegOutputFormat, StreamIndexGivenOnFirstRequest) {
    FFmpegOutputFormat out;
    EXPECT_EQ(out.streamIndex(FFmpegOutputFormat::kStreamAudio), 0);
    EXPECT_EQ(out.streamIndex(FFmpegOutputFormat::kStreamAudio), 0);
    EXPECT_EQ(out.streamIndex(FFmpegOutputFormat::kStreamVideo), 1);
    EXPECT_EQ(out.streamIndex(FFmpegOutputFormat::kStreamVideo), 1);
    EXPECT_EQ(out.streamIndex(7), -1);
}

// The encoders set up for each kind of input: bit rates, picture and sample layouts.
TEST(FFmpegOutputFormat, EncodersFollowTheInput) {
    // bitRate is the requested video rate. A videoRate of -1 expects the input decoder's own rate,
    // and a sampleRate of 0 expects no audio stream at all.
    struct Case {
        const char* name;
        int64_t bitRate;
        int64_t videoRate;  // of the encoder
        int sampleRate, channels, audioRate;
        bool squarePixels;  // else the ratio stays unknown
    };
    const Case cases[] = {
        {"flv1_mp3.flv", 0, 300000, 44100, 2, 256000, false},
        {"h264_mp3.flv", 0, 1000000, 44100, 1, 120000, true},  // no declared video rate
        {"aac.mp4", 0, 2000000, 48000, 2, 256000, true},       // capped
        {"aac.mp4", 1000000, 1000000, 48000, 2, 256000, true},
        {"pcm.mov", 0, -1, 44100, 2, 256000, true},
        {"pcm50k.mov", 0, -1, 48000, 1, 256000, true},  // AAC takes no 50 kHz
        {"rgb.mov", 2000000, 2000000, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bitRate));
        FFmpegInputFormat input;
        ASSERT_EQ(input.loadFile(fixture(c.name)), 0);
        FFmpegOutputFormat out;
        ASSERT_EQ(out.buildVideoFormat(mediatest::scratchDir() + "/out.mp4"), 0);
        AVStream* video = out.addVideoStream(AV_CODEC_ID_MPEG4, &input, c.bitRate);
        ASSERT_NE(video, nullptr);
        EXPECT_TRUE(out.isVideoStream());
        EXPECT_EQ(video->id, 0);
        AVCodecContext* enc = out.videoCodecContext();
        EXPECT_EQ(enc->codec_id, AV_CODEC_ID_MPEG4);
        // For pcm.mov, with videoRate -1, the encoder must carry the input's declared rate
        // unchanged.
        int64_t expectedRate = c.videoRate > 0 ? c.videoRate : input.videoCodecContext()->bit_rate;
        EXPECT_EQ(enc->bit_rate, expectedRate);
        EXPECT_EQ(enc->time_base.num, 1);
        // Every encoder gets a 1/30 time base and a group of 12 pictures, whatever the input's
        // rate.
        EXPECT_EQ(enc->time_base.den, 30);
        EXPECT_EQ(enc->gop_size, 12);
        EXPECT_EQ(enc->width, input.width());
        EXPECT_EQ(enc->height, input.height());
        EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);  // the only layout the encoder takes
        // The encoder is set to keep its headers in global extradata rather than repeating them in
        // the stream.
        EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
        if (c.squarePixels) {
            EXPECT_EQ(av_cmp_q(enc->sample_aspect_ratio, AVRational{1, 1}), 0);
        } else {
            EXPECT_EQ(enc->sample_aspect_ratio.num, 0);
        }

        AVStream* audio = out.addAudioStream(AV_CODEC_ID_AAC, &input);
        // rgb.mov has no audio, so no audio stream is added and isAudioStream stays false.
        EXPECT_EQ(audio != nullptr, c.sampleRate > 0);
        EXPECT_EQ(out.isAudioStream(), c.sampleRate > 0);
        if (!audio) continue;
        // Video was added first, so audio gets id 1.
        EXPECT_EQ(audio->id, 1);
        AVCodecContext* aenc = out.audioCodecContext();
        EXPECT_EQ(aenc->codec_id, AV_CODEC_ID_AAC);
        EXPECT_EQ(aenc->sample_rate, c.sampleRate);
        EXPECT_EQ(aenc->ch_layout.nb_channels, c.channels);
        EXPECT_EQ(aenc->sample_fmt, AV_SAMPLE_FMT_FLTP);
        // The audio rate follows audioBitRate: h264_mp3.flv at 44100 Hz mono gives 120000, as in
        // that table.
        EXPECT_EQ(aenc->bit_rate, c.audioRate);
        // Each AAC frame holds 1024 samples.
        EXPECT_EQ(aenc->frame_size, 1024);
    }
}

TEST(FFmpegOutputFormat, NoStreamWithoutThatKindInTheInput) {
    FFmpegInputFormat audioOnly;
    ASSERT_EQ(audioOnly.loadFile(fixture("audio_only.m4a")), 0);
    FFmpegOutputFormat out;
    ASSERT_EQ(out.buildVideoFormat(mediatest::scratchDir() + "/out.mp4"), 0);
    // A failed add leaves isVideoStream false.
    EXPECT_EQ(out.addVideoStream(AV_CODEC_ID_MPEG4, &audioOnly, 0), nullptr);
    EXPECT_FALSE(out.isVideoStream());

    FFmpegInputFormat videoOnly;
    ASSERT_EQ(videoOnly.loadFile(fixture("rgb.mov")), 0);
    // The same output object is reused here, with no video stream added.
    EXPECT_EQ(out.addAudioStream(AV_CODEC_ID_AAC, &videoOnly), nullptr);

    FFmpegOutputFormat unbuilt;  // no container yet
    EXPECT_EQ(unbuilt.addVideoStream(AV_CODEC_ID_MPEG4, &videoOnly, 0), nullptr);
}
