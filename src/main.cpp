// The program's entry: runs the start-up steps and the main run loop until the window
// closes or SIGINT/SIGTERM arrives.
#include <csignal>
#include <pthread.h>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Signals are taken by one thread with sigwait, so the handler needs no async-signal care.
void stopOnTerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        foundation::RunLoop::main().stop();
    }).detach();
}

}  // namespace

int main() {
    stopOnTerminationSignals();
    foundation::RunLoop::main().bindToCurrentThread();
    foundation::logLine("started");
    foundation::RunLoop::main().run();
    foundation::logLine("stopped");
    return 0;
}
