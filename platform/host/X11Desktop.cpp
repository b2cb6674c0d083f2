/*
 * Reports a monitor's usable area and turns the loss of the X server into a flag that can be
 * polled, instead of Xlib ending the program. watchDisplayConnection installs both handlers once;
 * after that they only set gLost, which displayConnectionLost reads.
 */
#include "platform/host/X11Desktop.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

#include <atomic>

#include "platform/foundation/Log.h"

namespace host {

namespace {

std::atomic<bool> gLost{false};

#ifdef GDK_WINDOWING_X11
int onConnectionError(Display*) {
    // exchange returns the flag's old value, so only the first lost-connection report is logged.
    if (!gLost.exchange(true)) foundation::logLine("host: the connection to the display is lost; ending");
    return 0;
}
// Returning here, instead of exiting as Xlib's default does, leaves the display marked dead.
void onConnectionLost(Display*, void*) { gLost.store(true); }
#endif

}  // namespace

GdkRectangle monitorWorkArea(GdkMonitor* monitor) {
    GdkRectangle r{0, 0, 0, 0};
    if (!monitor) return r;
    gdk_monitor_get_geometry(monitor, &r);
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_MONITOR(monitor)) {
        GdkRectangle work{0, 0, 0, 0};
        gdk_x11_monitor_get_workarea(monitor, &work);
        // A work area with zero width or height is ignored, and the full monitor geometry stays.
        if (work.width > 0 && work.height > 0) r = work;
    }
#endif
    return r;
}

void watchDisplayConnection(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
    if (display && GDK_IS_X11_DISPLAY(display)) {
        XSetIOErrorHandler(onConnectionError);
        XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), onConnectionLost, nullptr);
    }
#else
    (void)display;
#endif
}

bool displayConnectionLost() { return gLost.load(); }

}  // namespace host
