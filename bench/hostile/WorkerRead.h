// An answer read as the service client reads it: on a worker, its records handed to the main
// thread, shown with their count (or refused when there is none). The answer is made before:
// its reading counts from the call.
#pragma once

#include <functional>
#include <string>

#include "bench/hostile/HostileHarness.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/Workers.h"

namespace hostile {

inline void readOnWorker(Run& run, const char* what, std::function<foundation::Value()> parse) {
    std::size_t count = 0;
    bool done = false;
    run.startsNow();
    foundation::startWorker([&] {
        foundation::Value records = parse();
        foundation::RunLoop::main().post([&, n = records.size()] {
            count = n;
            done = true;
        });
    });
    if (run.runUntil([&] { return done; }, 170)) {
        if (count > 0) run.shown("shown: " + std::to_string(count) + " " + what);
        else run.refused(std::string("no ") + what);
    }
    foundation::waitForWorkers(170);
}

}  // namespace hostile
