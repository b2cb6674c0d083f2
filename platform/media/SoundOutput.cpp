#include "platform/media/SoundOutput.h"

#include <chrono>
#include <thread>
#include <utility>

#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/foundation/Log.h"

namespace media {

namespace {

class PulseSoundOutput : public SoundOutput {
public:
    ~PulseSoundOutput() override { close(); }
    // Any earlier stream is released before the arguments are checked, so after a refused open,
    // write returns false until a later open succeeds.
    bool open(int sampleRate, int channels) override {
        close();
        // The cap keeps the cast to the sample spec's 8-bit channel field from wrapping.
        if (sampleRate <= 0 || channels <= 0 || channels > static_cast<int>(PA_CHANNELS_MAX)) return false;
        pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(sampleRate), static_cast<uint8_t>(channels)};
        if (!pa_sample_spec_valid(&spec)) return false;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "Ornivo", PA_STREAM_PLAYBACK, nullptr, "audio", &spec, nullptr, nullptr, &error);
        if (!stream_) foundation::logf("SoundOutput: the sound server refused the stream (%s)", pa_strerror(error));
        channels_ = channels;
        return stream_ != nullptr;
    }
    bool write(const std::int16_t* samples, std::size_t frames) override {
        int error = 0;
        // Frames are turned into bytes for the server: 1024 stereo frames give 1024 × 2 × 2 = 4096
        // bytes.
        return stream_ && pa_simple_write(stream_, samples, frames * channels_ * sizeof(std::int16_t), &error) == 0;
    }
    void drain() override {
        int error = 0;
        if (stream_) pa_simple_drain(stream_, &error);
    }
    void flush() override {
        int error = 0;
        if (stream_) pa_simple_flush(stream_, &error);
    }
    std::string name() const override { return "pulseaudio"; }

private:
    // The stream is let go of once, and never used after: a reopen that fails leaves none.
    void close() {
        if (stream_) pa_simple_free(std::exchange(stream_, nullptr));
    }

    pa_simple* stream_ = nullptr;
    int channels_ = 2;
};

class SilentSoundOutput : public SoundOutput {
public:
    // Only the rate matters here; write uses it to pace itself.
    bool open(int sampleRate, int channels) override {
        rate_ = sampleRate;
        return sampleRate > 0 && channels > 0;
    }
    bool write(const std::int16_t*, std::size_t frames) override {
        // Real time, so that the queue asks for more as a sound card would.
        if (rate_ <= 0) return false;
        using namespace std::chrono;
        // After a stall of more than 200 ms, the schedule restarts from now so that later writes
        // do not all return at once to catch up.
        if (next_ < steady_clock::now() - milliseconds(200)) next_ = steady_clock::now();
        // 4410 frames at 44100 Hz push the deadline 100 ms further on.
        next_ += duration_cast<steady_clock::duration>(duration<double>(double(frames) / rate_));
        std::this_thread::sleep_until(next_);
        return true;
    }
    void drain() override {}
    // After a stop, the next write waits only for its own frames.
    void flush() override { next_ = std::chrono::steady_clock::now(); }
    std::string name() const override { return "silent"; }

private:
    int rate_ = 0;
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
};

}  // namespace

// The probe uses a fixed 44.1 kHz stereo spec and is freed at once; the returned output has no
// stream until open.
std::unique_ptr<SoundOutput> makePulseSoundOutput() {
    // A probe stream tells whether a server answers at all.
    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 2};
    int error = 0;
    pa_simple* probe = pa_simple_new(nullptr, "Ornivo", PA_STREAM_PLAYBACK, nullptr, "probe", &spec, nullptr, nullptr, &error);
    if (!probe) return nullptr;
    pa_simple_free(probe);
    return std::make_unique<PulseSoundOutput>();
}

std::unique_ptr<SoundOutput> makeSilentSoundOutput() { return std::make_unique<SilentSoundOutput>(); }

std::unique_ptr<SoundOutput> makeDefaultSoundOutput() {
    if (auto pulse = makePulseSoundOutput()) return pulse;
    foundation::logLine("SoundOutput: no sound server; the audio plays silently");
    return makeSilentSoundOutput();
}

}  // namespace media
