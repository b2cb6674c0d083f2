#pragma once
// The program's window: a GTK 4 window of the device's size in points (scaled to the
// monitor) showing the key window's view tree, and feeding it the mouse, the wheel, the
// keyboard through an input method, the rotation key (Ctrl+R) and closing as termination.
// The main run loop runs inside the GTK main loop, as one loop.

#include <string>

namespace host {

struct WindowOptions {
    std::string title = "Ornivo";
    // Closes the window by itself after this many seconds (0: never); for start-up checks.
    double quitAfter = 0;
};

// True when a display can be opened (GTK initialises).
bool displayAvailable();

// Runs the window until it is closed or quit() is called; the application is told it
// terminates. Answers the process exit code (1 when no display could be opened).
int runWindow(const WindowOptions& options = {});

// Thread-safe: closes the window as the user would (signals call it).
void quit();

}  // namespace host
