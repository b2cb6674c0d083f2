#pragma once
// A screen's request on a thread of its own: the thread keeps the screen alive while it
// works and lets it go on the main thread, so a screen is never destroyed off it. It is
// counted with the other workers, so that tests and shutdown can wait until it has ended.

#include <functional>
#include <memory>

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Workers.h"

template <class Screen>
void runInBackground(std::shared_ptr<Screen> screen, std::function<void(Screen&)> work) {
    foundation::startWorker([screen = std::move(screen), work = std::move(work)]() mutable {
        work(*screen);
        // The last reference may be this one: hand it to the main thread to drop.
        foundation::performOnMainThread([held = std::move(screen)]() mutable { held.reset(); }, false);
    });
}
