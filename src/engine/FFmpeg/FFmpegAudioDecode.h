#pragma once
// Reads the compressed packets of an opened file's audio stream one by one (the audio-only
// player feeds them to the sound output).

struct AVPacket;
class FFmpegInputFormat;

class FFmpegAudioDecode {
public:
    explicit FFmpegAudioDecode(FFmpegInputFormat* inputFormat);  // not owned
    ~FFmpegAudioDecode();
    FFmpegAudioDecode(const FFmpegAudioDecode&) = delete;
    FFmpegAudioDecode& operator=(const FFmpegAudioDecode&) = delete;

    // The next packet of the audio stream, or null at the end (and on a read error). The packet
    // stays valid until the next call or until this reader goes; its times are in the audio
    // stream's time base.
    AVPacket* readPacket();

private:
    FFmpegInputFormat* ffmInputFormat_;
    AVPacket* packet_ = nullptr;
};
