/*
 * Takes one of three paths: a direct call, a plain post to the main run loop, or a post followed
 * by a wait on a shared flag that the posted closure sets.
 */
#include "platform/foundation/MainThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/foundation/RunLoop.h"

namespace foundation {

void performOnMainThread(std::function<void()> fn, bool waitUntilDone) {
    RunLoop& loop = RunLoop::main();
    if (loop.isMainThread()) {
        if (waitUntilDone) {
            // Posting and then waiting here would block the only thread that can run the closure,
            // so it is called directly.
            fn();
        } else {
            loop.post(std::move(fn));
        }
        return;
    }
    if (!waitUntilDone) {
        loop.post(std::move(fn));
        return;
    }
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // The closure and the waiting caller share Done through the shared_ptr.
    auto done = std::make_shared<Done>();
    loop.post([fn = std::move(fn), done] {
        fn();
        {
            std::lock_guard<std::mutex> lock(done->m);
            done->done = true;
        }
        done->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(done->m);
    // The predicate covers spurious wakeups and a notify that lands before the wait begins.
    done->cv.wait(lock, [&] { return done->done; });
}

}  // namespace foundation
