// The program's entry: binds the main run loop, starts the application with its delegate
// (the window and the root controller are made headless) and runs the main run loop until
// SIGINT/SIGTERM arrives.
#include <csignal>
#include <memory>
#include <pthread.h>
#include <thread>

#include "platform/foundation/Allocator.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "screens/shell/OrnivoAppDelegate.h"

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
    foundation::tuneAllocatorForLargeAnswers();
    stopOnTerminationSignals();
    foundation::RunLoop::main().bindToCurrentThread();
    auto& app = ui::Application::shared();
    app.setDelegate(std::make_shared<OrnivoAppDelegate>());
    app.launch();
    foundation::logLine("started");
    foundation::RunLoop::main().run();
    app.terminate();
    foundation::logLine("stopped");
    return 0;
}
