#pragma once
// Small media files made on demand with Debian's ffmpeg program, once per test process, and
// helpers that look inside a file with the libraries and ffprobe.

#include <string>
#include <vector>

namespace mediatest {

// Runs a program by argv (no shell); its standard output goes to *out when given. Answers
// its exit code, or -1 when it could not be run.
int runProgram(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr);

// The path of a named fixture, made when first asked for. Names:
//   flv1_mp3.flv      FLV1 320x240 25 fps 300 kbit/s + MP3 44.1 kHz stereo 128 kbit/s, 2 s
//   h264_mp3.flv      H.264 (B-frames, no declared bit rate) 320x240 + MP3 mono 64 kbit/s, 2 s
//   audio_first.flv   as flv1_mp3 with the audio stream first
//   aac.mp4           H.264 320x240 near 4 Mbit/s + AAC 48 kHz stereo 128 kbit/s, 2 s
//   pcm.mov           MPEG-4 + PCM 16-bit 44.1 kHz stereo (1,411,200 bit/s), 2 s
//   pcm50k.mov        MPEG-4 + PCM at 50 kHz mono (a rate AAC does not take), 2 s
//   rgb.mov           PNG pictures (rgb24) only, no audio, 1 s
//   fps60.flv, fps15.flv  FLV1 at 60 and 15 fps + MP3, 2 s
//   two_audio.mp4     MPEG-4 + two AAC streams (mono first, then stereo), 2 s
//   subtitle.mp4      a text stream first, then MPEG-4 + AAC, 2 s
//   subtitle_only.mp4 a text stream alone
//   audio_only.m4a    AAC alone, 2 s
//   h264_4s.mp4       H.264 (3 B-frames) 320x240 30 fps + AAC 48 kHz, 4 s
//   h264_bad_tail.mp4 h264_4s.mp4 with noise over its fourth-last video packet
//   flac.mp4          MPEG-4 160x120 + FLAC 44.1 kHz mono (decoded on several threads), 4 s
//   flac_bad_tail.mp4 flac.mp4 with noise over its third-last audio packet
//   fragmented.mov    fragmented QuickTime, MPEG-4 (a key frame a second) + PCM 44.1 kHz mono, 4 s
//   damaged.mov       fragmented.mov whose third fragment's video lies outside the file
//   audio_late2.flv   FLV1 5 s + MP3 2 s that starts 2 s in
//   audio_late3.mp4   MPEG-4 5 s + AAC 2 s that starts 3 s in
//   both_late3.flv    FLV1 5 s + MP3 2 s, both starting 3 s in
//   truncated.flv     the first half of flv1_mp3.flv
//   garbage.flv       64 KiB of noise
//   playlist.m3u8     a playlist text naming an MPEG-TS segment beside it
//   error_page.flv    a saved HTML error page
//   empty.flv         no bytes
std::string fixture(const std::string& name);

// A new empty folder for outputs, removed when the process ends.
std::string scratchDir();

struct MediaSummary {
    bool opened = false;
    std::string videoCodec, audioCodec;
    int width = 0, height = 0;
    int videoFrames = 0;       // packets of the video stream
    double videoSeconds = 0;   // frames / average frame rate
    double audioSeconds = 0;   // decoded samples / sample rate
    int sampleRate = 0, channels = 0;
    long long audioBitRate = 0;
    double videoStart = 0, audioStart = 0;  // when each stream's first frame is shown, in seconds
};
MediaSummary summarize(const std::string& path);

// ffprobe reads the whole file with no error.
bool ffprobeClean(const std::string& path, std::string* errors = nullptr);

}  // namespace mediatest
