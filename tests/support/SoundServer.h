#pragma once
// A real PulseAudio daemon of the test's own, with a null sink, reached through PULSE_SERVER
// for as long as the object lives; and recording of what that sink plays (its monitor).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

class SoundServer {
public:
    SoundServer();
    ~SoundServer();  // ends the daemon and any recording, restores PULSE_SERVER
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Why no daemon could be started; nullopt when it runs.
    const std::optional<std::string>& unavailable() const { return unavailable_; }

    // Records one channel of the sink's monitor (signed 16-bit, 44100 Hz) until stopRecording.
    bool startRecording();
    std::vector<std::int16_t> stopRecording();

    static constexpr int kRecordRate = 44100;

private:
    std::optional<std::string> unavailable_;
    std::string dir_;
    pid_t daemon_ = -1;
    pid_t recorder_ = -1;
    std::string previousServer_;
    bool hadServer_ = false;
};

// The strongest frequency of a stretch of samples (Hz), by zero crossings of the loudest
// second; 0 for silence.
double dominantFrequency(const std::vector<std::int16_t>& samples, int rate);
// Seconds of the recording louder than a faint threshold.
double audibleSeconds(const std::vector<std::int16_t>& samples, int rate);

}  // namespace testsupport
