/*
 * Starts a PulseAudio daemon of the object's own, with a null sink and a socket in a private
 * temporary folder, and points PULSE_SERVER at it until the destructor restores the earlier value.
 * Recording spawns parec on the sink's monitor, with its stdout sent to a raw file that
 * stopRecording reads back as 16-bit samples. Children start through spawn and stop through end,
 * which escalates from SIGTERM to SIGKILL. startRecording does nothing unless construction left
 * unavailable() empty.
 */
#include "tests/support/SoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace testsupport {

namespace {

// posix_spawnp searches PATH for argv[0]. The char pointers borrow from argv, which outlives the
// call. Any failure yields -1, the same value end treats as no process.
pid_t spawn(const std::vector<std::string>& argv, const std::string& outFile = "") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.empty() ? "/dev/null" : outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A pid of 0 or below is skipped, because kill on 0 or -1 would signal a whole process group or
// every process. The loop waits up to 50 × 20 ms, about one second, before SIGKILL. pid ends at -1
// either way, so a second call does nothing.
void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

SoundServer::SoundServer() {
    // The shell's status is nonzero when either tool is missing. dir_ then stays empty and daemon_
    // stays -1, so the destructor removes no folder.
    if (std::system("command -v pulseaudio >/dev/null 2>&1 && command -v parec >/dev/null 2>&1") != 0) {
        unavailable_ = "pulseaudio or parec is not installed";
        return;
    }
    dir_ = makeTempDir("ornivo-sound");
    const std::string socket = dir_ + "/native";
    // The runtime and state paths point into the private folder, so the daemon's files stay apart
    // from a user's own.
    setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    setenv("PULSE_STATE_PATH", dir_.c_str(), 1);
    // Off the session bus: a second daemon on the same bus (tests run side by side in one
    // session) would find the daemon's bus name taken and end at once.
    daemon_ = spawn({"env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/no-bus", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disallow-exit", "--log-target=stderr", "-L", "module-null-sink sink_name=ornivo_test",
                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    // The earlier value is saved before it is overwritten, so the destructor can restore it or
    // unset the variable.
    if (const char* s = std::getenv("PULSE_SERVER")) {
        hadServer_ = true;
        previousServer_ = s;
    }
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    // The loop waits up to 100 × 50 ms, five seconds, for the daemon's socket to appear.
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (daemon_ <= 0 || !std::filesystem::exists(socket)) unavailable_ = "the PulseAudio daemon did not start";
}

SoundServer::~SoundServer() {
    end(recorder_);
    end(daemon_);
    if (hadServer_)
        setenv("PULSE_SERVER", previousServer_.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool SoundServer::startRecording() {
    if (unavailable_) return false;
    // The source is the monitor of the sink named ornivo_test at startup, recorded as raw mono
    // s16le at kRecordRate, which is the layout stopRecording decodes.
    recorder_ = spawn({"parec", "-d", "ornivo_test.monitor", "--raw", "--format=s16le", "--rate=" + std::to_string(kRecordRate),
                       "--channels=1", "--latency-msec=20"},
                      dir_ + "/recording.raw");
    // The monitor's first moments may come late: give the recorder a head start.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return recorder_ > 0;
}

// Ending parec first lets its output file be read whole. An odd trailing byte is dropped: for
// example, 88201 bytes become 44100 samples.
std::vector<std::int16_t> SoundServer::stopRecording() {
    end(recorder_);
    std::ifstream in(dir_ + "/recording.raw", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// At 44100 Hz each window holds 441 samples, which is 10 ms. Every window whose peak exceeds 1000
// adds 0.01 s, and a trailing partial window is ignored.
double audibleSeconds(const std::vector<std::int16_t>& samples, int rate) {
    // In windows of 10 ms: a window counts when its peak stands out of the noise floor.
    const size_t window = size_t(rate) / 100;
    size_t loud = 0;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        int peak = 0;
        for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        loud += peak > 1000;
    }
    return double(loud) / 100;
}

double dominantFrequency(const std::vector<std::int16_t>& samples, int rate) {
    // A recording shorter than one second returns 0.
    if (samples.size() < size_t(rate)) return 0;
    // The loudest second of the recording.
    size_t best = 0;
    double bestEnergy = -1;
    // Candidate seconds start every quarter second, and energy is summed over every seventh
    // sample. For example, 3 s at 44100 Hz gives nine starts, from 0 to 88200.
    for (size_t at = 0; at + size_t(rate) <= samples.size(); at += size_t(rate) / 4) {
        double e = 0;
        for (size_t i = at; i < at + size_t(rate); i += 7) e += double(samples[i]) * samples[i];
        // The strict comparison keeps the earliest of equal windows. Silence, with energy 0
        // against the initial -1, picks start 0.
        if (e > bestEnergy) {
            bestEnergy = e;
            best = at;
        }
    }
    // A tone crosses zero twice per cycle, so a 440 Hz sine gives about 880 sign changes in one
    // second, which is returned as 440. Zero counts as non-negative, so silence gives 0.
    int crossings = 0;
    for (size_t i = best + 1; i < best + size_t(rate); ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings / 2.0;
}

}  // namespace testsupport
