#pragma once
// What only the X11 backend tells or lets us do, kept apart from the rest of the host
// (Xlib's macros would clash with our names).

#include <gdk/gdk.h>

#include <functional>

namespace host {

// The part of the monitor that windows may take (without panels and docks) where the
// backend knows it; otherwise the monitor's geometry.
GdkRectangle monitorWorkArea(GdkMonitor* monitor);

// GDK ends the process (status 1) when the X server goes. From this call on, a lost
// connection is logged and noted instead, and Xlib lets every later call on the display
// fail; the window's loop asks lost() and ends through the termination steps. Main thread.
void watchDisplayConnection(GdkDisplay* display);
bool displayConnectionLost();

}  // namespace host
