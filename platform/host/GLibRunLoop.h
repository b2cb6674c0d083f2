#pragma once
// The main run loop inside a GLib main context, as one loop: a GLib source that runs the
// run loop's posted closures and due timers, sleeps until the next timer, and is woken
// from any thread when something is posted. The window uses it with the GTK main loop;
// nothing here needs a display.

#include <functional>
#include <optional>

#include <glib.h>

namespace host {

class GLibRunLoop {
public:
    // Attaches to the default main context and takes the run loop's wake-up.
    // afterWork runs on the main thread after each pass of due work.
    explicit GLibRunLoop(std::function<void()> afterWork = {});
    ~GLibRunLoop();
    GLibRunLoop(const GLibRunLoop&) = delete;
    GLibRunLoop& operator=(const GLibRunLoop&) = delete;

    // Thread-safe: makes the next main-context iteration run a pass (and afterWork).
    void wake();
    // How many passes of due work have run.
    unsigned long passes() const { return passes_; }

private:
    struct Source;
    static gboolean prepare(GSource* s, gint* timeout);
    static gboolean check(GSource* s);
    static std::optional<double> untilDue();
    static gboolean dispatch(GSource* s, GSourceFunc, gpointer);
    Source* source_;
    std::function<void()> afterWork_;
    unsigned long passes_ = 0;
};

}  // namespace host
