/*
 * Builds media test fixtures on demand and gives tests helpers to inspect files. fixture() takes a
 * name and, on first request, make() produces the file in one of three ways: it runs ffmpeg
 * through runProgram with lavfi test-pattern and sine inputs, it writes bytes directly, or it
 * damages a copy of another fixture. Packets to damage are found with libavformat, and fragments
 * by walking MP4 boxes. All files live in a pair of temporary folders that are created on first
 * use of folders() and removed at static destruction. summarize() reads a file with libavformat
 * and decodes its audio to measure durations, while ffprobeClean() asks the ffprobe tool whether a
 * file reads without errors.
 */
#include "MediaFixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>

#include "tests/support/TestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Passed to posix_spawnp so child ffmpeg and ffprobe processes inherit this process's environment,
// including the PATH used to find them.
extern char** environ;

namespace mediatest {

namespace {

// The stream state is never checked, so a missing or unreadable file yields an empty string rather
// than an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates or truncates path; a failure to open is not reported.
void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// The fixtures folder holds inputs cached by fixture(); scratch holds scratchDir() subfolders and
// runProgram's capture files. The destructor removes both trees and ignores failures through the
// error_code overload.
struct Folders {
    std::string fixtures = testsupport::makeTempDir("ornivo-media");
    std::string scratch = testsupport::makeTempDir("ornivo-media-out");
    ~Folders() {
        std::error_code ec;
        std::filesystem::remove_all(fixtures, ec);
        std::filesystem::remove_all(scratch, ec);
    }
};

// As a function-local static, the folders are created on first use and deleted at program exit.
Folders& folders() {
    static Folders f;
    return f;
}

// Every command gets quiet logging, overwrite without asking and no stdin, and the output path
// always goes last. Callers that add options after their inputs pop that path and push it back, as
// make() does for the FLV branch.
std::vector<std::string> ffmpegArgs(std::initializer_list<std::string> args, const std::string& out) {
    std::vector<std::string> v{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-nostdin"};
    v.insert(v.end(), args);
    v.push_back(out);
    return v;
}

// lavfiVideo(25, 2) gives "testsrc=size=320x240:rate=25:duration=2.000000", because std::to_string
// prints six decimals.
std::string lavfiVideo(int rate, double seconds, const char* size = "320x240") {
    return "testsrc=size=" + std::string(size) + ":rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
}

// lavfiSine(44100, 2) gives "sine=frequency=440:sample_rate=44100:duration=2.000000".
std::string lavfiSine(int rate, double seconds, int frequency = 440) {
    return "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds);
}

// One demuxed packet: the media type of its stream, its byte offset in the file and its size.
struct PacketPlace {
    AVMediaType type;
    int64_t pos;
    int size;
};

// Where each packet lies in the file, in file order.
std::vector<PacketPlace> packetPlaces(const std::string& path) {
    std::vector<PacketPlace> out;
    AVFormatContext* ctx = nullptr;
    // If opening fails the list is empty; if stream probing fails, the input is still closed and
    // the list stays empty.
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return out;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            // pos is whatever av_read_frame reports and may be negative when unknown; callers
            // check it.
            out.push_back({ctx->streams[pkt->stream_index]->codecpar->codec_type, pkt->pos, pkt->size});
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    return out;
}

// A copy of the source with noise over the n-th last packet of that kind: a packet still
// inside the decoder when the input ends.
bool damagePacketFromEnd(const std::string& source, const std::string& path, AVMediaType type, int fromEnd) {
    // Only packets of the wanted type are kept, in file order, so index size - fromEnd is the n-th
    // from the end. With 10 video packets and fromEnd 4, index 6 is overwritten.
    std::vector<PacketPlace> of;
    for (const PacketPlace& p : packetPlaces(source))
        if (p.type == type) of.push_back(p);
    // Too few packets of that type returns false and writes nothing.
    if (static_cast<int>(of.size()) < fromEnd) return false;
    const PacketPlace& victim = of[of.size() - fromEnd];
    std::string bytes = readFile(source);
    // Rejects an unknown position and any packet that would run past the file's end, so the
    // overwrite stays inside the bytes read.
    if (victim.pos < 0 || victim.pos + victim.size > static_cast<int64_t>(bytes.size())) return false;
    // A fixed seed gives identical noise on every run. Only the payload range changes, so the
    // container around it still parses.
    std::mt19937 rng(11);
    for (int i = 0; i < victim.size; ++i) bytes[victim.pos + i] = static_cast<char>(rng());
    writeFile(path, bytes);
    return true;
}

// The caller must ensure at + 4 <= s.size(). Going through uint8_t keeps bytes above 127 from
// sign-extending.
uint32_t bigEndian32(const std::string& s, size_t at) {
    return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(s[at + 3])};
}

// The boxes directly inside [begin, end): offset and type of each.
std::vector<std::pair<size_t, std::string>> boxesIn(const std::string& s, size_t begin, size_t end) {
    std::vector<std::pair<size_t, std::string>> out;
    // Each header is a 32-bit big-endian size followed by a 4-character type. A size below 8
    // (which includes the ISO BMFF forms 0 and 1) or a box overrunning end stops the walk, so that
    // box and any after it are not listed.
    for (size_t at = begin; at + 8 <= end;) {
        uint32_t size = bigEndian32(s, at);
        if (size < 8 || at + size > end) break;
        out.emplace_back(at, s.substr(at + 4, 4));
        at += size;
    }
    return out;
}

// A whole fragmented file whose third fragment's first run of samples claims to lie far
// before the file's start: the demuxer reports invalid data there.
bool damageThirdFragment(const std::string& source, const std::string& path) {
    std::string s = readFile(source);
    int seen = 0;
    for (auto& [moof, type] : boxesIn(s, 0, s.size())) {
        // Short-circuit evaluation means ++seen runs only for moof boxes, so seen counts fragments
        // and the third moof is chosen.
        if (type != "moof" || ++seen != 3) continue;
        // Children start after the 8-byte header and end at the box's own offset plus its size.
        for (auto& [traf, t] : boxesIn(s, moof + 8, moof + bigEndian32(s, moof))) {
            if (t != "traf") continue;
            for (auto& [trun, u] : boxesIn(s, traf + 8, traf + bigEndian32(s, traf))) {
                // full box header, sample count, then the data offset when flag 1 is set
                if (u != "trun" || !(bigEndian32(s, trun + 8) & 1)) continue;
                // trun layout: 8-byte header, version and flags at +8, sample count at +12, data
                // offset at +16. Four bytes are replaced by four, so the file size and all other
                // offsets stay the same. Only the first qualifying trun is edited. With fewer than
                // three fragments, or no trun carrying the flag, nothing is written and the
                // function returns false.
                s.replace(trun + 16, 4, std::string("\x80\0\0\0", 4));
                writeFile(path, s);
                return true;
            }
        }
    }
    return false;
}

// Dispatches on the fixture name, and unknown names return false. Branches that only fill argv
// fall through to run ffmpeg below; direct-write and derived branches return on their own.
bool make(const std::string& name, const std::string& path) {
    const std::string V = "lavfi";
    std::vector<std::string> argv;
    if (name == "flv1_mp3.flv" || name == "audio_first.flv" || name == "fps60.flv" || name == "fps15.flv") {
        // fps60.flv gives 60, fps15.flv gives 15 and the other two give 25.
        int fps = name == "fps60.flv" ? 60 : name == "fps15.flv" ? 15 : 25;
        // The -map order sets the output stream order, so audio_first.flv lists audio as stream 0.
        std::vector<std::string> maps = name == "audio_first.flv" ? std::vector<std::string>{"-map", "1:a", "-map", "0:v"}
                                                                  : std::vector<std::string>{"-map", "0:v", "-map", "1:a"};
        // The writer puts whichever packet comes first first: audio starting a frame late
        // gives the usual video-first file.
        std::string offset = name == "audio_first.flv" ? "0" : "0.04";
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(fps, 2), "-itsoffset", offset, "-f", V, "-i", lavfiSine(44100, 2)},
                          path);
        // Drops the output path that ffmpegArgs appended so that the maps and codec options can
        // follow the inputs; the path is pushed back last.
        argv.pop_back();
        argv.insert(argv.end(), maps.begin(), maps.end());
        for (const char* a : {"-c:v", "flv1", "-b:v", "300k", "-c:a", "libmp3lame", "-ac", "2", "-b:a", "128k"})
            argv.push_back(a);
        argv.push_back(path);
    } else if (name == "h264_mp3.flv") {
        // -bf 2 allows B-frames, so decode order and presentation order can differ.
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 2), "-f", V, "-i", lavfiSine(44100, 2), "-c:v", "libx264",
                           "-pix_fmt", "yuv420p", "-preset", "veryfast", "-bf", "2", "-c:a", "libmp3lame", "-b:a", "64k"},
                          path);
    } else if (name == "aac.mp4") {
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 2), "-f", V, "-i", lavfiSine(48000, 2), "-vf",
                           "noise=alls=60:allf=t", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast",
                           "-b:v", "4M", "-c:a", "aac", "-ac", "2", "-b:a", "128k"},
                          path);
    } else if (name == "pcm.mov") {
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 2), "-f", V, "-i", lavfiSine(44100, 2), "-c:v", "mpeg4",
                           "-c:a", "pcm_s16le", "-ac", "2"},
                          path);
    } else if (name == "pcm50k.mov") {
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 2), "-f", V, "-i", lavfiSine(50000, 2), "-c:v", "mpeg4",
                           "-c:a", "pcm_s16le"},
                          path);
    } else if (name == "rgb.mov") {
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 1, "160x120"), "-c:v", "png", "-pix_fmt", "rgb24"}, path);
    } else if (name == "two_audio.mp4") {
        // One video and two audio streams; summarize reports only the first audio stream by index.
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 2), "-f", V, "-i", lavfiSine(44100, 2), "-f", V, "-i",
                           lavfiSine(44100, 2, 880), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4",
                           "-c:a", "aac", "-ac:a:1", "2"},
                          path);
    } else if (name == "subtitle.mp4" || name == "subtitle_only.mp4") {
        // The caption file is rewritten whenever either subtitle fixture is built. For
        // subtitle.mp4, inputs 0, 1 and 2 are the captions, the video and the sine.
        std::string srt = folders().fixtures + "/captions.srt";
        writeFile(srt, "1\n00:00:00,000 --> 00:00:01,500\nhello\n\n2\n00:00:01,500 --> 00:00:02,000\nbye\n");
        if (name == "subtitle_only.mp4")
            argv = ffmpegArgs({"-i", srt, "-c:s", "mov_text"}, path);
        else
            argv = ffmpegArgs({"-i", srt, "-f", V, "-i", lavfiVideo(25, 2), "-f", V, "-i", lavfiSine(44100, 2), "-map",
                               "0", "-map", "1", "-map", "2", "-c:s", "mov_text", "-c:v", "mpeg4", "-c:a", "aac"},
                              path);
    } else if (name == "audio_only.m4a") {
        argv = ffmpegArgs({"-f", V, "-i", lavfiSine(44100, 2), "-c:a", "aac"}, path);
    } else if (name == "h264_4s.mp4") {
        // +faststart places the moov index before the media data.
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(30, 4), "-f", V, "-i", lavfiSine(48000, 4), "-c:v", "libx264",
                           "-pix_fmt", "yuv420p", "-preset", "veryfast", "-bf", "3", "-c:a", "aac", "-movflags", "+faststart"},
                          path);
    } else if (name == "h264_bad_tail.mp4") {
        // fixture() may build h264_4s.mp4 first. Because that call re-enters fixture() under its
        // lock, the mutex is recursive. The fourth-last video packet is the one damaged.
        return damagePacketFromEnd(fixture("h264_4s.mp4"), path, AVMEDIA_TYPE_VIDEO, 4);
    } else if (name == "flac.mp4") {
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 4, "160x120"), "-f", V, "-i", lavfiSine(44100, 4), "-c:v",
                           "mpeg4", "-c:a", "flac", "-strict", "-2"},
                          path);
    } else if (name == "flac_bad_tail.mp4") {
        // Damages the third-last audio packet of flac.mp4.
        return damagePacketFromEnd(fixture("flac.mp4"), path, AVMEDIA_TYPE_AUDIO, 3);
    } else if (name == "fragmented.mov") {
        // -g 25 forces a keyframe every 25 frames and frag_keyframe starts a fragment at each one,
        // so 4 seconds at 25 fps give enough fragments for damaged.mov.
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 4), "-f", V, "-i", lavfiSine(44100, 4), "-c:v", "mpeg4", "-g",
                           "25", "-c:a", "pcm_s16le", "-f", "mov", "-movflags", "frag_keyframe+empty_moov"},
                          path);
    } else if (name == "damaged.mov") {
        return damageThirdFragment(fixture("fragmented.mov"), path);
    } else if (name == "audio_late2.flv" || name == "audio_late3.mp4" || name == "both_late3.flv") {
        const bool mp4 = name == "audio_late3.mp4";
        // audio_late2 delays the audio input by 2 s and audio_late3 by 3 s. both_late3 delays
        // neither input but shifts every output timestamp by 3 s through -output_ts_offset. The
        // video lasts 5 s and the audio 2 s.
        const std::string audioOffset = name == "audio_late2.flv" ? "2" : name == "audio_late3.mp4" ? "3" : "0";
        argv = ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 5), "-itsoffset", audioOffset, "-f", V, "-i", lavfiSine(44100, 2),
                           "-map", "0:v", "-map", "1:a", "-c:v", mp4 ? "mpeg4" : "flv1", "-c:a", mp4 ? "aac" : "libmp3lame",
                           "-output_ts_offset", name == "both_late3.flv" ? "3" : "0"},
                          path);
    } else if (name == "truncated.flv") {
        // Keeps the first half of flv1_mp3.flv by integer division; for a 10001-byte source, 5000
        // bytes are kept.
        std::string whole = readFile(fixture("flv1_mp3.flv"));
        writeFile(path, whole.substr(0, whole.size() / 2));
        return true;
    } else if (name == "garbage.flv") {
        // 64 KiB of seeded noise, identical on every run.
        std::mt19937 rng(7);
        std::string noise(64 * 1024, '\0');
        for (char& c : noise) c = static_cast<char>(rng());
        writeFile(path, noise);
        return true;
    } else if (name == "playlist.m3u8") {
        // Names a real segment beside it: opened as a playlist, it would play.
        std::string segment = folders().fixtures + "/segment.ts";
        // The segment is written as MPEG-TS into the fixtures folder, and the playlist names it by
        // relative path. If ffmpeg fails, no playlist is written.
        if (runProgram(ffmpegArgs({"-f", V, "-i", lavfiVideo(25, 1, "160x120"), "-c:v", "mpeg4", "-f", "mpegts"},
                                  segment)) != 0)
            return false;
        writeFile(path, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nsegment.ts\n#EXT-X-ENDLIST\n");
        return true;
    } else if (name == "error_page.flv") {
        writeFile(path, "<!DOCTYPE html><html><head><title>404 Not Found</title></head><body>Not Found</body></html>\n");
        return true;
    } else if (name == "empty.flv") {
        writeFile(path, "");
        return true;
    } else {
        return false;
    }
    // stderr is captured and discarded, stdout is not captured, and only exit status 0 counts as
    // success.
    std::string err;
    return runProgram(argv, nullptr, &err) == 0;
}

}  // namespace

// Runs argv[0], found on PATH, with stdin from /dev/null and stdout and stderr sent to files in
// scratch named by this process id. It waits for the child, reads the captures the caller asked
// for, then deletes them. It returns the exit code, or -1 when spawning or waiting fails or the
// child did not exit normally.
int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err) {
    std::string outPath = folders().scratch + "/.stdout-" + std::to_string(getpid());
    std::string errPath = folders().scratch + "/.stderr-" + std::to_string(getpid());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // posix_spawnp takes non-const char pointers. The strings stay owned by argv, which outlives
    // the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    if (out) *out = readFile(outPath);
    if (err) *err = readFile(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Memoizes by name under a lock, so repeat requests return the same path without rebuilding. A
// failed build is not recorded, so it returns an empty string and a later request tries again.
std::string fixture(const std::string& name) {
    static std::recursive_mutex lock;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    std::string path = folders().fixtures + "/" + name;
    if (!make(name, path)) return "";
    made[name] = path;
    return path;
}

std::string scratchDir() {
    // The atomic counter gives each call its own numbered subfolder: scratch/1 first, then
    // scratch/2.
    static std::atomic<int> n{0};
    std::string dir = folders().scratch + "/" + std::to_string(++n);
    std::filesystem::create_directories(dir);
    return dir;
}

// If opening or stream probing fails, the default summary is returned with opened left unset. The
// video stream is chosen by av_find_best_stream, and the audio stream is the lowest-index audio
// stream.
MediaSummary summarize(const std::string& path) {
    MediaSummary s;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return s;
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return s;
    }
    s.opened = true;
    int v = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int a = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && a < 0) a = static_cast<int>(i);
    AVCodecContext* dec = nullptr;
    if (v >= 0) {
        AVCodecParameters* p = ctx->streams[v]->codecpar;
        s.videoCodec = avcodec_get_name(p->codec_id);
        s.width = p->width;
        s.height = p->height;
        if (ctx->streams[v]->start_time != AV_NOPTS_VALUE)
            s.videoStart = ctx->streams[v]->start_time * av_q2d(ctx->streams[v]->time_base);
    }
    if (a >= 0) {
        AVCodecParameters* p = ctx->streams[a]->codecpar;
        s.audioCodec = avcodec_get_name(p->codec_id);
        s.sampleRate = p->sample_rate;
        s.channels = p->ch_layout.nb_channels;
        s.audioBitRate = p->bit_rate;
        if (ctx->streams[a]->start_time != AV_NOPTS_VALUE)
            s.audioStart = ctx->streams[a]->start_time * av_q2d(ctx->streams[a]->time_base);
        const AVCodec* codec = avcodec_find_decoder(p->codec_id);
        dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, p);
        dec->pkt_timebase = ctx->streams[a]->time_base;
        // If the decoder cannot open, dec is freed back to null. Audio packets are then skipped
        // and audioSeconds keeps its default.
        if (avcodec_open2(dec, codec, nullptr) < 0) avcodec_free_context(&dec);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    long long samples = 0;
    // Pulls every frame the decoder has ready. It runs after each accepted packet and once more
    // after the flush.
    auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            samples += frame->nb_samples;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(ctx, pkt) >= 0) {
        // Counts demuxed video packets, not decoded frames.
        if (pkt->stream_index == v) ++s.videoFrames;
        // A packet the decoder rejects is skipped and contributes no samples.
        if (pkt->stream_index == a && dec && avcodec_send_packet(dec, pkt) >= 0) drain();
        av_packet_unref(pkt);
    }
    if (dec) {
        // A null packet starts draining, so frames still held inside the decoder come out before
        // counting ends.
        avcodec_send_packet(dec, nullptr);
        drain();
        // 88200 decoded samples at 44100 Hz give 2.0 seconds.
        if (s.sampleRate > 0) s.audioSeconds = static_cast<double>(samples) / s.sampleRate;
    }
    // 50 video packets at an average of 25/1 give 2.0 seconds. This is skipped when the rate is
    // unknown, meaning a zero numerator.
    if (v >= 0 && ctx->streams[v]->avg_frame_rate.num)
        s.videoSeconds = s.videoFrames / av_q2d(ctx->streams[v]->avg_frame_rate);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ctx);
    return s;
}

// -count_frames makes ffprobe decode every frame. The result is true only when ffprobe exits with
// 0 and prints nothing at error level. When errors is non-null, it receives the stderr text either
// way.
bool ffprobeClean(const std::string& path, std::string* errors) {
    std::string err;
    int rc = runProgram({"ffprobe", "-v", "error", "-show_format", "-show_streams", "-count_frames", path}, nullptr, &err);
    if (errors) *errors = err;
    return rc == 0 && err.empty();
}

}  // namespace mediatest
