#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>
#include <vector>

#include "MediaFixtures.h"
#include "platform/foundation/Log.h"
#include "engine/FFmpeg/FFmpegInputFormat.h"
#include "engine/FFmpeg/FFmpegOutputFormat.h"
#include "engine/FFmpeg/FFmpegTranscode.h"
#include "engine/FFmpeg/FFmpegWrapper.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
}

using mediatest::fixture;
using mediatest::MediaSummary;

namespace {

// Records every report and answers from a script (0 once the script runs out).
class RecordingDelegate : public FFmpegWrapperDelegate {
public:
    explicit RecordingDelegate(std::vector<int> answers = {}) : answers_(std::move(answers)) {}
    int updateProgress(float progress) override {
        reports.push_back(progress);
        size_t n = reports.size() - 1;
        return n < answers_.size() ? answers_[n] : 0;
    }
    std::vector<float> reports;

private:
    std::vector<int> answers_;
};

struct SleepRecorder {
    std::vector<std::chrono::milliseconds> waits;
    FFmpegTranscode::SleepFunction function() {
        return [this](std::chrono::milliseconds d) { waits.push_back(d); };
    }
};

// Converts a fixture through the wrapper; answers the code and the output's path.
int convert(const std::string& name, std::string* outPath, FFmpegWrapperDelegate* delegate = nullptr,
            SleepRecorder* sleeps = nullptr, const std::string& type = "mp4") {
    FFmpegWrapper wrapper;
    if (!wrapper.inputFormatWithLoadFile(fixture(name))) return INT_MIN;
    wrapper.setDelegate(delegate);
    if (sleeps) wrapper.setPauseSleep(sleeps->function());
    *outPath = mediatest::scratchDir() + "/out.mp4";
    return wrapper.encode(*outPath, type);
}

}  // namespace

TEST(FFmpegTranscode, FrameFittingTable) {
    struct Case {
        double sync;
        int64_t outputPts;
        int frameNumber;
        bool variable;
        int count;
        int64_t newPts;
    };
    const Case cases[] = {
        {10.0, 10, 10, false, 1, 10},   // on time
        {11.0, 10, 10, false, 1, 10},   // one ahead: once
        {9.0, 10, 10, false, 1, 10},    // one behind: once
        {8.5, 10, 10, false, 0, 10},    // 1.5 behind: dropped
        {12.0, 10, 10, false, 2, 10},   // 2 ahead: twice
        {13.4, 10, 10, false, 3, 10},   // 3.4 ahead: three times
        {11.1, 10, 10, false, 1, 10},   // just at the limit
        {8.85, 10, 10, false, 0, 10},   // just past the limit
        {9.3, 10, 10, true, 0, 10},     // variable rate drops sooner
        {10.7, 10, 10, true, 1, 11},    // and moves its clock instead of repeating
        {10.5, 10, 10, true, 1, 10},
        {15.0, 10, 10, true, 1, 15},
        {20.0, 10, INT_MAX - 1, false, 1, 10},  // the frame counter never overflows
        {10.0, 10, INT_MAX, false, 0, 10},
        {1e15, 0, 0, false, INT_MAX, 0},        // a wild time stamp stays in range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sync) + " vs " + std::to_string(c.outputPts) + (c.variable ? " vfr" : " cfr"));
        FFmpegTranscode::FrameFit fit = FFmpegTranscode::fitVideoFrame(c.sync, c.outputPts, c.frameNumber, c.variable);
        EXPECT_EQ(fit.count, c.count);
        EXPECT_EQ(fit.outputPts, c.newPts);
    }
}

// Each kind of input converts to MPEG-4 + AAC at 30 frames per second, keeping its length.
class Conversion : public ::testing::TestWithParam<const char*> {};

TEST_P(Conversion, ProducesAFullConstantRateFile) {
    const std::string name = GetParam();
    MediaSummary in = mediatest::summarize(fixture(name));
    ASSERT_TRUE(in.opened);
    RecordingDelegate delegate;
    std::string out;
    ::testing::internal::CaptureStderr();
    const int code = convert(name, &out, &delegate);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(code, 0) << log;
    // The conversion's running chatter is for debugging: a plain start prints none of it.
    if (!foundation::debugLogging()) {
        for (const char* chatter : {"Discard.", "bitrate-", "*** drop", "*** dup"})
            EXPECT_EQ(log.find(chatter), std::string::npos) << chatter << " in\n" << log.substr(0, 2000);
    }

    std::string errors;
    EXPECT_TRUE(mediatest::ffprobeClean(out, &errors)) << errors;
    MediaSummary s = mediatest::summarize(out);
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.videoCodec, "mpeg4");
    EXPECT_EQ(s.width, in.width);
    EXPECT_EQ(s.height, in.height);
    EXPECT_NEAR(s.videoFrames, 30 * in.videoSeconds, 2.0) << "input " << in.videoSeconds << " s";
    if (in.audioCodec.empty()) {
        EXPECT_EQ(s.audioCodec, "");
    } else {
        EXPECT_EQ(s.audioCodec, "aac");
        EXPECT_EQ(s.channels, in.channels);
        EXPECT_NEAR(s.audioSeconds, in.audioSeconds, 1024.0 / s.sampleRate + 1e-3);
    }

    ASSERT_FALSE(delegate.reports.empty());
    for (float f : delegate.reports) {
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
    EXPECT_EQ(delegate.reports.back(), 1.0f);
    EXPECT_GE(delegate.reports.size(), in.videoSeconds >= 1.9 ? 2u : 1u);  // at 1 s, and the end
}

INSTANTIATE_TEST_SUITE_P(Inputs, Conversion,
                         ::testing::Values("flv1_mp3.flv", "h264_mp3.flv", "audio_first.flv", "aac.mp4", "pcm.mov",
                                           "pcm50k.mov", "rgb.mov", "fps60.flv", "fps15.flv", "subtitle.mp4",
                                           "two_audio.mp4", "truncated.flv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(FFmpegTranscode, CancelFinishesTheFile) {
    RecordingDelegate delegate({PROGRESS_ANSWER_CANCEL});
    std::string out;
    EXPECT_EQ(convert("flv1_mp3.flv", &out, &delegate), -3);
    ASSERT_EQ(delegate.reports.size(), 2u);
    EXPECT_GT(delegate.reports[0], 0.0f);
    EXPECT_LT(delegate.reports[0], 1.0f);
    EXPECT_EQ(delegate.reports[1], 1.0f);  // still told of the end
    EXPECT_TRUE(mediatest::ffprobeClean(out));
    MediaSummary s = mediatest::summarize(out);
    EXPECT_GT(s.videoFrames, 10);  // what was read before, delayed pictures included
    EXPECT_LT(s.videoFrames, 50);
}

TEST(FFmpegTranscode, PauseAsksAgainWithTheSameFraction) {
    RecordingDelegate delegate({PROGRESS_ANSWER_PAUSE, PROGRESS_ANSWER_PAUSE, PROGRESS_ANSWER_CONTINUE});
    SleepRecorder sleeps;
    std::string out;
    EXPECT_EQ(convert("flv1_mp3.flv", &out, &delegate, &sleeps), 0);
    ASSERT_EQ(sleeps.waits.size(), 2u);
    EXPECT_EQ(sleeps.waits[0], std::chrono::milliseconds(2000));
    ASSERT_GE(delegate.reports.size(), 4u);
    EXPECT_EQ(delegate.reports[0], delegate.reports[1]);
    EXPECT_EQ(delegate.reports[1], delegate.reports[2]);
    EXPECT_NEAR(mediatest::summarize(out).videoFrames, 60, 2);
}

TEST(FFmpegTranscode, CancelDuringAPauseCancels) {
    RecordingDelegate delegate({PROGRESS_ANSWER_PAUSE, PROGRESS_ANSWER_CANCEL});
    SleepRecorder sleeps;
    std::string out;
    EXPECT_EQ(convert("flv1_mp3.flv", &out, &delegate, &sleeps), -3);
    EXPECT_EQ(sleeps.waits.size(), 1u);
    ASSERT_EQ(delegate.reports.size(), 3u);
    EXPECT_EQ(delegate.reports[2], 1.0f);
    EXPECT_TRUE(mediatest::ffprobeClean(out));
}

// Builds the output as the wrapper does, for tests that reach into the transcoder.
struct Prepared {
    FFmpegInputFormat input;
    FFmpegOutputFormat output;
    std::string path;
    explicit Prepared(const std::string& name) {
        EXPECT_EQ(input.loadFile(fixture(name)), 0);
        path = mediatest::scratchDir() + "/out.mp4";
        EXPECT_EQ(output.buildVideoFormat(path), 0);
        EXPECT_NE(output.addVideoStream(AV_CODEC_ID_MPEG4, &input, 0), nullptr);
        EXPECT_NE(output.addAudioStream(AV_CODEC_ID_AAC, &input), nullptr);
    }
};

TEST(FFmpegTranscode, NoProgressWhileTheDurationIsUnknown) {
    Prepared p("flv1_mp3.flv");
    p.input.inputFormatContext()->duration = AV_NOPTS_VALUE;
    EXPECT_EQ(p.input.duration(), 0);
    RecordingDelegate delegate;
    FFmpegTranscode transcode;
    transcode.setDelegate(&delegate);
    EXPECT_EQ(transcode.transcode(&p.input, &p.output), 0);
    EXPECT_EQ(delegate.reports, std::vector<float>{1.0f});
}

// A container that understates its length: the fraction never passes the whole.
TEST(FFmpegTranscode, ProgressStaysWithinTheWhole) {
    Prepared p("flv1_mp3.flv");
    p.input.inputFormatContext()->duration = AV_TIME_BASE / 2;
    RecordingDelegate delegate;
    FFmpegTranscode transcode;
    transcode.setDelegate(&delegate);
    EXPECT_EQ(transcode.transcode(&p.input, &p.output), 0);
    ASSERT_GE(delegate.reports.size(), 2u);
    for (float f : delegate.reports) EXPECT_EQ(f, 1.0f);
}

TEST(FFmpegTranscode, ReadErrorFailsButLeavesAReadableFile) {
    Prepared p("flv1_mp3.flv");
    int calls = 0;
    FFmpegTranscode transcode;
    transcode.setPacketReader([&](AVFormatContext* ctx, AVPacket* pkt) {
        if (++calls > 30) return AVERROR(EIO);
        return av_read_frame(ctx, pkt);
    });
    EXPECT_EQ(transcode.transcode(&p.input, &p.output), FFmpegTranscode::kReadFailed);
    EXPECT_TRUE(mediatest::ffprobeClean(p.path));
}

TEST(FFmpegTranscode, TryAgainIsReadAgain) {
    Prepared p("flv1_mp3.flv");
    bool again = false;
    FFmpegTranscode transcode;
    transcode.setPacketReader([&](AVFormatContext* ctx, AVPacket* pkt) {
        again = !again;
        return again ? AVERROR(EAGAIN) : av_read_frame(ctx, pkt);
    });
    EXPECT_EQ(transcode.transcode(&p.input, &p.output), 0);
    EXPECT_NEAR(mediatest::summarize(p.path).videoFrames, 60, 2);
}

TEST(FFmpegTranscode, OutputFailures) {
    std::string dir = mediatest::scratchDir();
    // A disk that is full: the header, packets or trailer cannot be written.
    std::string full = dir + "/full.mp4";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    struct Case {
        std::string path;
        int code;
    };
    const Case cases[] = {
        {full, FFmpegTranscode::kWriteFailed},
        {dir + "/missing/out.mp4", FFmpegTranscode::kOutputNotOpened},
        {dir + "/out.nothing", -2},  // no container for the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FFmpegWrapper wrapper;
        ASSERT_NE(wrapper.inputFormatWithLoadFile(fixture("flv1_mp3.flv")), nullptr);
        EXPECT_EQ(wrapper.encode(c.path, "mp4"), c.code);
    }
}

TEST(FFmpegWrapper, EncodeTypes) {
    struct Case {
        const char* type;
        int code;
    };
    const Case cases[] = {
        {"mp4", 0}, {"mp4_normal", 0}, {"mp4_high", 0}, {"h264", -1}, {"", -1}, {"MP4", -1}, {"flv", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string out;
        EXPECT_EQ(convert("flv1_mp3.flv", &out, nullptr, nullptr, c.type), c.code);
        EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.code == 0);
    }
}

TEST(FFmpegWrapper, InputsThatCannotBeConverted) {
    std::string out;
    EXPECT_EQ(convert("audio_only.m4a", &out), -1);
    FFmpegWrapper empty;
    EXPECT_EQ(empty.encode(mediatest::scratchDir() + "/out.mp4", "mp4"), -1);
}

// Conversions on several threads at once, as several tasks run them.
TEST(FFmpegWrapper, ConcurrentConversions) {
    const char* names[] = {"flv1_mp3.flv", "h264_mp3.flv", "aac.mp4", "pcm.mov"};
    for (const char* n : names) fixture(n);  // made before the threads start
    int codes[4] = {1, 1, 1, 1};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            std::string out;
            codes[i] = convert(names[i], &out);
        });
    for (auto& t : threads) t.join();
    for (int c : codes) EXPECT_EQ(c, 0);
}

// Progress follows the reading: forwards only, about once per second of movie, also where
// threaded decoding hands the pictures out late (H.264 with B-frames).
TEST(FFmpegTranscode, ProgressMovesForwardAboutOncePerSecond) {
    for (const char* name : {"h264_4s.mp4", "h264_mp3.flv", "aac.mp4", "flv1_mp3.flv", "audio_first.flv"}) {
        SCOPED_TRACE(name);
        FFmpegWrapper probe;
        ASSERT_NE(probe.inputFormatWithLoadFile(fixture(name)), nullptr);
        const double seconds = probe.inputFormat()->duration();
        RecordingDelegate delegate;
        std::string out;
        ASSERT_EQ(convert(name, &out, &delegate), 0);
        ASSERT_FALSE(delegate.reports.empty());
        EXPECT_TRUE(std::is_sorted(delegate.reports.begin(), delegate.reports.end()))
            << ::testing::PrintToString(delegate.reports);
        // One report per whole second reached, and the final one.
        EXPECT_LE(delegate.reports.size(), static_cast<size_t>(std::ceil(seconds)) + 1)
            << ::testing::PrintToString(delegate.reports);
        EXPECT_GE(delegate.reports.size(), static_cast<size_t>(std::floor(seconds)));
    }
}

// A whole file whose data turns invalid part way (a fragment pointing outside the file):
// the movie ends where the damage starts, as at the end of the file, and the log says so.
TEST(FFmpegTranscode, InvalidDataEndsTheMovieWhereTheDamageStarts) {
    MediaSummary whole = mediatest::summarize(fixture("fragmented.mov"));
    ::testing::internal::CaptureStderr();
    std::string out;
    const int code = convert("damaged.mov", &out);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(code, 0) << log;
    EXPECT_NE(log.find("invalid data"), std::string::npos) << log;
    std::string errors;
    EXPECT_TRUE(mediatest::ffprobeClean(out, &errors)) << errors;
    MediaSummary s = mediatest::summarize(out);
    EXPECT_GT(s.videoFrames, 30);                          // the fragments before the damage
    EXPECT_LT(s.videoFrames, 30 * whole.videoSeconds - 20);  // and nothing after it
    EXPECT_GT(s.audioSeconds, 1.0);
}

// Makes every later read of the opened file fail in the kernel: the file's descriptor is
// made to name a directory, so read() answers EISDIR.
bool breakReadsOf(const std::string& path, const std::string& directory) {
    char target[4096];
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ssize_t n = readlink(entry.path().c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (path != target) continue;
        int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        if (dir < 0) return false;
        int fd = std::stoi(entry.path().filename().string());
        bool ok = dup2(dir, fd) == fd;
        close(dir);
        return ok;
    }
    return false;
}

TEST(FFmpegTranscode, AReadErrorOfTheFileSystemFailsTheConversion) {
    const std::string dir = mediatest::scratchDir();
    const std::string copy = std::filesystem::canonical(dir).string() + "/input.flv";
    std::filesystem::copy_file(fixture("flv1_mp3.flv"), copy);
    FFmpegInputFormat input;
    ASSERT_EQ(input.loadFile(copy), 0);
    FFmpegOutputFormat output;
    const std::string path = dir + "/out.mp4";
    ASSERT_EQ(output.buildVideoFormat(path), 0);
    ASSERT_NE(output.addVideoStream(AV_CODEC_ID_MPEG4, &input, 0), nullptr);
    ASSERT_NE(output.addAudioStream(AV_CODEC_ID_AAC, &input), nullptr);
    int packets = 0;
    bool broken = false;
    FFmpegTranscode transcode;
    transcode.setPacketReader([&](AVFormatContext* ctx, AVPacket* pkt) {
        if (++packets == 20) broken = breakReadsOf(copy, dir);
        return av_read_frame(ctx, pkt);
    });
    EXPECT_EQ(transcode.transcode(&input, &output), FFmpegTranscode::kReadFailed);
    EXPECT_TRUE(broken);
    EXPECT_TRUE(mediatest::ffprobeClean(path));  // what was read is still a whole file
}

// A broken packet among the last few that the decoder holds costs that packet alone: the
// pictures and samples behind it still come out of the final drain. How many packets a
// decoder holds grows with its threads, so each broken input is converted on several counts
// (automatic as well), and each count gives the file that one thread gives.
TEST(FFmpegTranscode, TheFinalDrainGoesPastABrokenPacket) {
    struct Case {
        const char* name;
        double minimumFrames;   // of the output; 0 where another test checks the length
        double minimumSeconds;  // of the output's audio
    };
    const MediaSummary h264 = mediatest::summarize(fixture("h264_4s.mp4"));
    const MediaSummary flac = mediatest::summarize(fixture("flac.mp4"));
    const Case cases[] = {
        {"h264_bad_tail.mp4", 30 * h264.videoSeconds - 2, 0},
        // One FLAC packet (4,608 samples) and the encoder's last partial frame.
        {"flac_bad_tail.mp4", 0, flac.audioSeconds - (4608.0 + 1024.0) / flac.sampleRate - 0.01},
        {"damaged.mov", 0, 0},
        {"truncated.flv", 0, 0},
    };
    const int threadCounts[] = {1, 2, 3, 4, 5, 6, 8, FFmpegInputFormat::kAutomaticThreads};
    for (const Case& c : cases) {
        MediaSummary single;
        for (int threads : threadCounts) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
            FFmpegWrapper wrapper;
            wrapper.setDecoderThreads(threads);
            FFmpegInputFormat* input = wrapper.inputFormatWithLoadFile(fixture(c.name));
            ASSERT_NE(input, nullptr);
            for (AVCodecContext* decoder : {input->videoCodecContext(), input->audioCodecContext()}) {
                if (decoder && threads != FFmpegInputFormat::kAutomaticThreads &&
                    (decoder->codec->capabilities & AV_CODEC_CAP_FRAME_THREADS)) {
                    ASSERT_EQ(decoder->thread_count, threads) << decoder->codec->name;
                }
            }
            const std::string out = mediatest::scratchDir() + "/out.mp4";
            ::testing::internal::CaptureStderr();
            const int code = wrapper.encode(out, "mp4");
            const std::string log = ::testing::internal::GetCapturedStderr();
            ASSERT_EQ(code, 0) << log;
            std::string errors;
            EXPECT_TRUE(mediatest::ffprobeClean(out, &errors)) << errors;
            const MediaSummary s = mediatest::summarize(out);
            EXPECT_GE(s.videoFrames, c.minimumFrames);
            EXPECT_GE(s.audioSeconds, c.minimumSeconds);
            if (threads == 1) {
                single = s;
                continue;
            }
            EXPECT_EQ(s.videoFrames, single.videoFrames);
            EXPECT_DOUBLE_EQ(s.audioSeconds, single.audioSeconds);
        }
    }
}

// The library's count of the machine's cores, forced for the life of one value.
class ForcedCoreCount {
public:
    explicit ForcedCoreCount(int cores) { av_cpu_force_count(cores); }
    ~ForcedCoreCount() { av_cpu_force_count(0); }
    ForcedCoreCount(const ForcedCoreCount&) = delete;
    ForcedCoreCount& operator=(const ForcedCoreCount&) = delete;
};

// A user's converted file is the same, byte for byte, whatever the number of cores of the
// machine that made it (the threads the library would take for each of them).
TEST(FFmpegTranscode, TheConvertedFileIsTheSameOnAnyNumberOfCores) {
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const char* name : {"h264_4s.mp4", "h264_bad_tail.mp4", "flac_bad_tail.mp4"}) {
        fixture(name);  // made before the count is forced
        std::string single;
        for (int cores : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(cores) + " cores");
            std::string bytes;
            {
                ForcedCoreCount forced(cores);
                std::string out;
                ASSERT_EQ(convert(name, &out), 0);
                bytes = bytesOf(out);
            }
            ASSERT_FALSE(bytes.empty());
            if (cores == 1)
                single = bytes;
            else
                EXPECT_TRUE(bytes == single) << bytes.size() << " bytes against " << single.size() << " on one core";
        }
    }
}

// The converted file keeps the input's distance between sound and picture, and starts
// where the input's first stream starts.
TEST(FFmpegTranscode, SoundKeepsItsDistanceFromThePicture) {
    struct Case {
        const char* name;
        double offset;          // audio start minus video start, seconds
        double videoSeconds;    // of the output
    };
    const Case cases[] = {
        {"audio_late2.flv", 2.0, 5.0},
        {"audio_late3.mp4", 3.0, 5.0},
        {"both_late3.flv", 0.0, 5.0},  // no still picture for the 3 s before the input starts
        {"flv1_mp3.flv", 0.04, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaSummary in = mediatest::summarize(fixture(c.name));
        ASSERT_NEAR(in.audioStart - in.videoStart, c.offset, 0.03);
        std::string out;
        ASSERT_EQ(convert(c.name, &out), 0);
        MediaSummary s = mediatest::summarize(out);
        EXPECT_NEAR(s.audioStart - s.videoStart, c.offset, 0.05);
        EXPECT_NEAR(s.videoFrames, 30 * c.videoSeconds, 2.0);
        EXPECT_NEAR(s.audioSeconds, in.audioSeconds, 0.05);
    }
}
