#include "platform/host/GLibRunLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/web/WebEngine.h"

namespace host {

struct GLibRunLoop::Source {
    GSource base;
    GLibRunLoop* owner;
    std::atomic<bool> woken;
};

gboolean GLibRunLoop::prepare(GSource* s, gint* timeout) {
    auto* src = reinterpret_cast<Source*>(s);
    // While a page's script is awaited inside the main loop, the program's own work waits.
    if (web::isWaitingForScript()) {
        *timeout = 5;
        return FALSE;
    }
    if (src->woken.load()) {
        *timeout = 0;
        return TRUE;
    }
    auto next = untilDue();
    if (!next) {
        *timeout = -1;
        return FALSE;
    }
    if (*next <= 0) {
        *timeout = 0;
        return TRUE;
    }
    *timeout = int(std::ceil(*next * 1000));
    return FALSE;
}

// The next timer, or work left for the next pass: that waits a moment, so that the window's
// input and drawing (which GLib runs only while no source before them is ready) come first.
std::optional<double> GLibRunLoop::untilDue() {
    auto& loop = foundation::RunLoop::main();
    auto timer = loop.secondsUntilNextTimer();
    auto pass = loop.secondsUntilNextPass();
    if (timer && pass) return std::min(*timer, *pass);
    return timer ? timer : pass;
}

gboolean GLibRunLoop::check(GSource* s) {
    auto* src = reinterpret_cast<Source*>(s);
    if (web::isWaitingForScript()) return FALSE;
    if (src->woken.load()) return TRUE;
    auto next = untilDue();
    return next && *next <= 0;
}

gboolean GLibRunLoop::dispatch(GSource* s, GSourceFunc, gpointer) {
    auto* src = reinterpret_cast<Source*>(s);
    src->woken.store(false);
    foundation::RunLoop::main().processDue();
    ++src->owner->passes_;
    if (src->owner->afterWork_) src->owner->afterWork_();
    return G_SOURCE_CONTINUE;
}

namespace {
GSourceFuncs gFuncs = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

GLibRunLoop::GLibRunLoop(std::function<void()> afterWork) : afterWork_(std::move(afterWork)) {
    gFuncs.prepare = prepare;
    gFuncs.check = check;
    gFuncs.dispatch = dispatch;
    source_ = reinterpret_cast<Source*>(g_source_new(&gFuncs, sizeof(Source)));
    source_->owner = this;
    new (&source_->woken) std::atomic<bool>(true);  // a first pass runs what start-up left
    g_source_set_name(&source_->base, "ornivo run loop");
    g_source_attach(&source_->base, nullptr);
    Source* src = source_;
    foundation::RunLoop::main().setWakeup([src] {
        src->woken.store(true);
        g_main_context_wakeup(nullptr);
    });
}

GLibRunLoop::~GLibRunLoop() {
    foundation::RunLoop::main().setWakeup({});
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
}

void GLibRunLoop::wake() {
    source_->woken.store(true);
    g_main_context_wakeup(nullptr);
}

}  // namespace host
