#pragma once
// Where the audio queue's decoded sound goes: the desktop's sound server (PulseAudio), or,
// without one, a silent output that takes the samples in real time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace media {

class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Interleaved signed 16-bit samples at this rate and channel count.
    virtual bool open(int sampleRate, int channels) = 0;
    // Blocks for about as long as the frames take to play. False when it failed.
    virtual bool write(const std::int16_t* samples, std::size_t frames) = 0;
    // Waits until what was written has been played.
    virtual void drain() = 0;
    // Drops what is queued in the output (after a stop).
    virtual void flush() = 0;
    virtual std::string name() const = 0;
};

// The sound server when one answers, else the silent output.
std::unique_ptr<SoundOutput> makeDefaultSoundOutput();
std::unique_ptr<SoundOutput> makePulseSoundOutput();  // null when no server answers
std::unique_ptr<SoundOutput> makeSilentSoundOutput();

}  // namespace media
