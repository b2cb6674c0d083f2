// The hostile benchmark's harness: each case drives the program's own path with one hostile
// answer, feed, page or text, in a fresh process, and reports what a user would feel: the
// longest hold of the main thread (one pass of the main loop, as the window's host runs it),
// the main thread's CPU, the workers' CPU, the peak memory over idle, how long until the
// content (or its refusal) showed, and whether the login session survived.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hostile {

// The goals every case is held to.
constexpr double kHoldGoal = 0.016;     // one frame of a 60 Hz display, of CPU
constexpr double kShownGoal = 1.0;      // shown or refused within a second
constexpr double kMemoryGoalMB = 256;   // peak memory over idle

struct Figures {
    double holdCpu = 0, holdWall = 0;  // the longest single hold
    std::string holdStep;              // what that hold was
    double mainCpu = 0, workerCpu = 0;
    double peakMB = 0;
    double shownAfter = -1;            // seconds from the start; -1: never shown
    std::string result;                // "shown", "refused: ...", ...
    std::optional<bool> sessionKept;   // only for cases that hold a login session
};

class Run {
public:
    Run();
    // A call that the program makes on the main thread in one go, timed as one hold.
    void hold(const std::string& step, const std::function<void()>& work);
    // One pass of the main loop's due work, timed as one hold.
    void pass(const std::string& step = "run loop pass");
    // The main loop as the window's host runs it (wait for work, one timed pass) until done;
    // false when the time ran out first.
    bool runUntil(const std::function<bool()>& done, double seconds, const std::string& step = "run loop pass");
    // Marks the moment the content, or its refusal, showed to the user.
    void shown(const std::string& result = "shown");
    void refused(const std::string& why) { shown("refused: " + why); }
    void sessionKept(bool kept) { figures_.sessionKept = kept; }
    double elapsed() const;  // seconds since the case started
    // What came before set the scene (the window's first page, a browser's own start), as a
    // program that has been running would have it: every figure counts from here.
    void startsNow();

    Figures finish();  // after the case: CPU and memory figures filled in

private:
    double start_ = 0, mainCpuStart_ = 0, processCpuStart_ = 0;
    long idleKB_ = 0;
    Figures figures_;
};

using CaseFn = std::function<void(Run&)>;
struct Case {
    std::string cls, name;
    CaseFn fn;
};
std::vector<Case>& cases();
struct Registrar {
    Registrar(const char* cls, const char* name, CaseFn fn);
};

// A text of `size` bytes or a little more: head, then unit over and over.
std::string grow(const std::string& head, const std::string& unit, std::size_t size);

}  // namespace hostile

#define HOSTILE_JOIN2(a, b) a##b
#define HOSTILE_JOIN(a, b) HOSTILE_JOIN2(a, b)
// HOSTILE_CASE("notice feed", "30,000 flat items", [](hostile::Run& run) { ... });
#define HOSTILE_CASE(cls, name, ...) \
    static const ::hostile::Registrar HOSTILE_JOIN(hostileCase_, __LINE__)(cls, name, __VA_ARGS__)
