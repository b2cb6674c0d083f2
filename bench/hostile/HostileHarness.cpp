/*
 * Runs each registered hostile case in a forked child and judges its figures against per-class
 * goals. In the child, a Run binds the main run loop to the thread, lets workers and timers wake
 * it through a shared condition variable, and records the costliest hold of the main thread.
 * finish() waits for workers, then adds main-thread CPU, worker CPU and peak memory over the idle
 * mark. The child writes its Figures as one tab-separated line into a pipe; the parent reads it
 * within a timeout, decodes it and folds it into per-class worst figures, quiet and, with
 * --loaded, beside spinning processes.
 */
#include "bench/hostile/HostileHarness.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "core/DataManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"

namespace hostile {
namespace {

// Reads the given POSIX clock as seconds; with CLOCK_THREAD_CPUTIME_ID it is the calling thread's
// CPU only, so holds count main-thread work and nothing a worker does meanwhile.
double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}
double wallSeconds() { return cpuSeconds(CLOCK_MONOTONIC); }

// Finds the line that begins with field, such as "VmRSS:", and parses the number after it, which
// /proc gives in kB; a missing file or field reads as 0.
long statusKB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string name(field);
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
    return 0;
}

// The host's wake-up: a worker's post or a timer wakes the loop for its next pass.
struct Wakeup {
    std::mutex mutex;
    std::condition_variable cv;
    // Set and cleared under the mutex, and tested by wait_for's predicate, so a wake-up posted
    // before the loop starts waiting still ends its next wait at once.
    bool woken = false;
};
// One shared instance for every Run, since the run loop's wake-up callback reaches it without any
// pointer.
Wakeup& wakeup() {
    static Wakeup w;
    return w;
}

}  // namespace

// A function-local static, so Registrars constructed during static initialisation in other files
// can push cases before main without depending on initialisation order.
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

Registrar::Registrar(const char* cls, const char* name, CaseFn fn) { cases().push_back({cls, name, std::move(fn)}); }

// Appends whole units until size is reached, so the result may pass size by less than one unit;
// head "a" with a 6-byte unit and size 1021 takes 170 units and ends at exactly 1021 bytes.
std::string grow(const std::string& head, const std::string& unit, std::size_t size) {
    std::string out = head;
    out.reserve(size + unit.size());
    while (out.size() < size) out += unit;
    return out;
}

// The wake-up is installed before timing starts; finish() removes it again.
Run::Run() {
    foundation::RunLoop::main().setWakeup([] {
        std::lock_guard<std::mutex> lock(wakeup().mutex);
        wakeup().woken = true;
        wakeup().cv.notify_all();
    });
    startsNow();
}

double Run::elapsed() const { return wallSeconds() - start_; }

// Called again mid-case to drop warm-up work from the figures; sessionKept survives the reset,
// everything else restarts, and writing 5 to clear_refs resets VmHWM so the peak is measured from
// idleKB_ onward.
void Run::startsNow() {
    const auto session = figures_.sessionKept;
    figures_ = Figures{};
    figures_.sessionKept = session;
    idleKB_ = statusKB("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    start_ = wallSeconds();
    mainCpuStart_ = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    processCpuStart_ = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// holdStep names the step with the most CPU, while holdWall keeps the longest wall time of any
// step, which may belong to a different step.
void Run::hold(const std::string& step, const std::function<void()>& work) {
    const double wall = wallSeconds(), cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    work();
    const double tookCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu, tookWall = wallSeconds() - wall;
    if (tookCpu > figures_.holdCpu) {
        figures_.holdCpu = tookCpu;
        figures_.holdStep = step;
    }
    figures_.holdWall = std::max(figures_.holdWall, tookWall);
}

void Run::pass(const std::string& step) {
    hold(step, [] { foundation::RunLoop::main().processDue(); });
}

// Waits at most 5 ms between passes, less when a timer or the next pass is due sooner; an overdue
// one clamps to 0, so a timer 2 ms away waits 0.002 s and one 0.1 s late waits none. At the
// deadline it returns false without a further pass.
bool Run::runUntil(const std::function<bool()>& done, double seconds, const std::string& step) {
    const double deadline = wallSeconds() + seconds;
    while (!done()) {
        if (wallSeconds() > deadline) return false;
        double wait = 0.005;
        if (auto t = foundation::RunLoop::main().secondsUntilNextTimer()) wait = std::clamp(*t, 0.0, wait);
        // Work left for the next pass waits as long as the window's host lets it.
        if (auto t = foundation::RunLoop::main().secondsUntilNextPass()) wait = std::clamp(*t, 0.0, wait);
        {
            std::unique_lock<std::mutex> lock(wakeup().mutex);
            wakeup().cv.wait_for(lock, std::chrono::duration<double>(wait), [] { return wakeup().woken; });
            wakeup().woken = false;
        }
        pass(step);
    }
    return true;
}

// Only the first call counts, so later results are ignored; the time is measured from the last
// startsNow().
void Run::shown(const std::string& result) {
    if (figures_.shownAfter >= 0) return;
    figures_.shownAfter = elapsed();
    figures_.result = result;
}

// Waits at most 120 s for workers. Worker CPU is the process's CPU minus the main thread's,
// floored at 0; a VmHWM of 300000 kB over an idle 250000 kB gives about 48.8 MB.
Figures Run::finish() {
    // Workers the case started finish before the figures are read; the loop keeps turning
    // for the hand-offs they wait for.
    const double deadline = wallSeconds() + 120;
    while (foundation::liveWorkers() > 0 && wallSeconds() < deadline) pass("run loop pass after the case");
    foundation::RunLoop::main().setWakeup(nullptr);
    const double mainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainCpuStart_;
    figures_.mainCpu = mainCpu;
    figures_.workerCpu = std::max(0.0, cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart_ - mainCpu);
    figures_.peakMB = (statusKB("VmHWM:") - idleKB_) / 1024.0;
    return figures_;
}

namespace {

// A tab or newline inside a field would split the one-line record that decode() expects.
std::string escapeField(std::string s) {
    std::replace(s.begin(), s.end(), '\t', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

// The child's figures travel to the parent as one tab-separated line.
std::string encode(const Figures& f) {
    std::ostringstream out;
    // Empty strings go out as "-" so no field is blank; an unset sessionKept also becomes "-",
    // which decode() leaves unset.
    out << f.holdCpu << '\t' << f.holdWall << '\t' << escapeField(f.holdStep.empty() ? "-" : f.holdStep) << '\t'
        << f.mainCpu << '\t' << f.workerCpu << '\t' << f.peakMB << '\t' << f.shownAfter << '\t'
        << escapeField(f.result.empty() ? "-" : f.result) << '\t'
        << (f.sessionKept ? (*f.sessionKept ? "kept" : "lost") : "-") << '\n';
    return out.str();
}

bool decode(std::string line, Figures& f) {
    // The line may still end in its newline, which is no part of the last field.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::istringstream in(line);
    std::string field;
    std::vector<std::string> fields;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    // Any count but nine means a partial or garbled line, which runCase reports as "reported
    // nothing".
    if (fields.size() != 9) return false;
    f.holdCpu = std::atof(fields[0].c_str());
    f.holdWall = std::atof(fields[1].c_str());
    f.holdStep = fields[2];
    f.mainCpu = std::atof(fields[3].c_str());
    f.workerCpu = std::atof(fields[4].c_str());
    f.peakMB = std::atof(fields[5].c_str());
    f.shownAfter = std::atof(fields[6].c_str());
    f.result = fields[7];
    if (fields[8] == "kept") f.sessionKept = true;
    if (fields[8] == "lost") f.sessionKept = false;
    return true;
}

// Runs only in the forked child, with an ORNIVO_HOME of its own per pid and the run loop bound to
// this thread on the real clock. The Run is destroyed before its figures are written, and _exit
// after fflush skips exit handlers and static destructors inherited from the parent.
[[noreturn]] void runChild(const Case& c, int out) {
    const auto home = std::filesystem::temp_directory_path() / ("ornivo-bench-hostile-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("ORNIVO_HOME", home.c_str(), 1);
    auto& loop = foundation::RunLoop::main();
    loop.bindToCurrentThread();
    loop.useRealClock();
    DataManager::sharedManager().requireManagedObjectModel("bench_hostile");
    Figures figures;
    {
        Run run;
        c.fn(run);
        figures = run.finish();
    }
    const std::string line = encode(figures);
    [[maybe_unused]] auto written = ::write(out, line.data(), line.size());
    ::close(out);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::fflush(nullptr);
    _exit(0);
}

struct Outcome {
    bool ended = false;
    std::string problem;  // the child crashed or ran out of time
    Figures figures;
};

// stdout is flushed before fork so buffered text is not printed twice by the child.
Outcome runCase(const Case& c, double timeout) {
    int fds[2];
    if (::pipe(fds) != 0) return {false, "no pipe", {}};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        runChild(c, fds[1]);
    }
    ::close(fds[1]);
    Outcome outcome;
    std::string line;
    const double deadline = wallSeconds() + timeout;
    // Reads until end of file, which comes when the child closes its end or dies, or until the
    // deadline, after which the child is killed with SIGKILL.
    for (;;) {
        const double left = deadline - wallSeconds();
        if (left <= 0) {
            kill(child, SIGKILL);
            outcome.problem = "did not end within " + std::to_string(static_cast<int>(timeout)) + " s";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Polls at most one second at a time, so a silent child still meets the deadline check; a
        // timeout or poll error simply loops.
        if (poll(&p, 1, static_cast<int>(std::min(left, 1.0) * 1000)) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // Reaps the child in every case, including the killed one, so no zombie remains.
    waitpid(child, &status, 0);
    if (outcome.problem.empty()) {
        // Exit status is checked before the line, so a child that wrote figures and then crashed
        // still counts as a problem.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            outcome.problem = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                                  : "exited with status " + std::to_string(WEXITSTATUS(status));
        else if (!decode(line, outcome.figures))
            outcome.problem = "reported nothing";
        else
            outcome.ended = true;
    }
    return outcome;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// A loaded machine: one process per core that only spins, beside the case's own, so that the
// case's figures (its own process's) count none of the load's CPU.
class Load {
public:
    // Each child spins until killed; a failed fork only leaves fewer busy processes. The
    // destructor kills and then reaps every one.
    explicit Load(unsigned processes) {
        std::fflush(nullptr);
        for (unsigned i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                for (;;) __asm__ __volatile__("");  // spins, and is not optimised away
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<pid_t> pids_;
};

}  // namespace
}  // namespace hostile

// Usage: bench_hostile [--loaded] [filter ...]   (a case runs when "<class>/<name>" contains
// any filter). With --loaded every case runs once more beside a busy process per core, and the
// summary tells the goals of each class on the quiet and on the loaded machine.
// ORNIVO_HOSTILE_TIMEOUT: seconds a case may take (default 180).
int main(int argc, char** argv) {
    using namespace hostile;
    std::vector<std::string> filters;
    bool loaded = false;
    // "--loaded" may appear anywhere among the arguments; every other argument is a substring
    // filter on "<class>/<name>".
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--loaded") loaded = true;
        else filters.emplace_back(argv[i]);
    }
    const char* timeoutText = std::getenv("ORNIVO_HOSTILE_TIMEOUT");
    // A set timeout is never below one second; an unparsable value reads as 0 and so becomes 1 s.
    const double timeout = timeoutText ? std::max(1.0, std::atof(timeoutText)) : 180;
    // The cores this run may use (taskset narrows them), one busy process for each.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The affinity mask, when readable, replaces hardware_concurrency, so a run narrowed by
    // taskset to 2 cores starts 2 busy processes.
    if (cpu_set_t set; sched_getaffinity(0, sizeof set, &set) == 0) cores = std::max(1, CPU_COUNT(&set));

    struct Worst {
        double holdCpu = 0, shown = 0, peakMB = 0;
        std::string holdAt;
        bool allShown = true, sessionLost = false, sessionChecked = false, problem = false;
    };
    // By class, and by the machine's state: 0 quiet, 1 loaded.
    std::map<std::string, Worst> worst[2];
    std::vector<std::string> order;
    bool allMet = true;
    for (const auto& c : cases()) {
        const std::string key = c.cls + "/" + c.name;
        if (!filters.empty() &&
            std::none_of(filters.begin(), filters.end(), [&](const std::string& f) { return key.find(f) != std::string::npos; }))
            continue;
        // Classes are summarised in the order their first case is met.
        if (!worst[0].count(c.cls)) order.push_back(c.cls);
        for (int state = 0; state < (loaded ? 2 : 1); ++state) {
            auto& w = worst[state][c.cls];
            const std::string name = state ? c.name + " [loaded]" : c.name;
            Outcome o;
            {
                // The load lives only for this case, so its processes are killed and reaped before
                // the next case starts.
                std::optional<Load> load;
                if (state) load.emplace(cores);
                o = runCase(c, timeout);
            }
            if (!o.ended) {
                std::printf("%-14s %-44s %s\n", c.cls.c_str(), name.c_str(), o.problem.c_str());
                w.problem = true;
                // Only a case that fails to end on the quiet machine fails the run; a loaded
                // failure is only reported.
                if (!state) allMet = false;
                continue;
            }
            const Figures& f = o.figures;
            std::printf("%-14s %-44s hold %6.1f ms CPU (%6.1f wall; %s), main %7.1f ms, workers %7.1f ms, peak %6.1f MB, "
                        "%s after %7.1f ms, session %s\n",
                        c.cls.c_str(), name.c_str(), f.holdCpu * 1000, f.holdWall * 1000, f.holdStep.c_str(),
                        f.mainCpu * 1000, f.workerCpu * 1000, f.peakMB, f.result.c_str(), f.shownAfter * 1000,
                        f.sessionKept ? (*f.sessionKept ? "kept" : "LOST") : "-");
            std::fflush(stdout);
            if (f.holdCpu > w.holdCpu) {
                w.holdCpu = f.holdCpu;
                w.holdAt = c.name + ": " + f.holdStep;
            }
            // A negative shownAfter means the case never showed a result, which fails the class's
            // shown goal.
            if (f.shownAfter < 0) w.allShown = false;
            w.shown = std::max(w.shown, f.shownAfter);
            w.peakMB = std::max(w.peakMB, f.peakMB);
            if (f.sessionKept) {
                w.sessionChecked = true;
                if (!*f.sessionKept) w.sessionLost = true;
            }
        }
    }
    // The summary loop recomputes each goal from the worst figures of each class, for each machine
    // state that was run.
    for (int state = 0; state < (loaded ? 2 : 1); ++state) {
        std::printf("\nworst per class%s (goals: hold <= %.0f ms of CPU, shown or refused within %.0f ms, peak <= %.0f MB "
                    "over idle, session kept)\n",
                    state ? (" with the machine loaded (" + std::to_string(cores) + " busy processes)").c_str() : "",
                    kHoldGoal * 1000, kShownGoal * 1000, kMemoryGoalMB);
        for (const auto& cls : order) {
            const Worst& w = worst[state][cls];
            const bool hold = w.holdCpu <= kHoldGoal, shown = w.allShown && w.shown <= kShownGoal,
                       memory = w.peakMB <= kMemoryGoalMB, session = !w.sessionLost;
            // The quiet machine's goals decide the exit status; the loaded one's are told.
            if (!state) allMet = allMet && hold && shown && memory && session && !w.problem;
            std::printf("%-14s hold %6.1f ms (%s; at %s), shown %s (%s), peak %6.1f MB (%s), session %s%s\n", cls.c_str(),
                        w.holdCpu * 1000, verdict(hold), w.holdAt.c_str(),
                        w.allShown ? (std::to_string(static_cast<int>(w.shown * 1000)) + " ms").c_str() : "never",
                        verdict(shown), w.peakMB, verdict(memory),
                        w.sessionChecked ? (w.sessionLost ? "lost (MISSED)" : "kept (met)") : "not held",
                        w.problem ? "; a case did not end" : "");
        }
    }
    // The exit status is 0 only when every quiet-machine class met all its goals and each of its
    // cases ended.
    return allMet ? 0 : 1;
}
