#pragma once
// The program's window: a GTK 4 window of the device's size in points (scaled to the
// monitor) showing the key window's view tree, and feeding it the mouse, the wheel, the
// keyboard through an input method, the rotation key (Ctrl+R) and closing as termination.
// The main run loop runs inside the GTK main loop, as one loop.

#include <string>
#include <vector>

namespace host {

// The program runs once per session: the first start owns the application id on the
// session bus; a later start hands its addresses (ornivo://play/<id>) to it and ends.
enum class InstanceRole {
    Primary,     // this process shows the window
    HandedOver,  // another process had it: the addresses went there (or it was raised)
    NoDisplay,   // no display to open a window on
};

// Opens the display and claims the application id. Without a session bus the program
// runs on its own (logged). Call before start-up, so that a second start runs none of it.
InstanceRole claimInstance(const std::vector<std::string>& urls);

struct WindowOptions {
    std::string title = "Ornivo";
    // Closes the window by itself after this many seconds (0: never); for start-up checks.
    double quitAfter = 0;
};

// True when a display can be opened (GTK initialises).
bool displayAvailable();

// Runs the window until it is closed or quit() is called; the application is told it
// terminates. Answers the process exit code (1 when no display could be opened).
// Addresses handed over by later starts reach the application's handleOpenURL and raise
// the window. Hiding or minimising the window sends the application to the background,
// showing it again brings it back; the icon badge shows in the title; while the window is
// up and the idle timer is disabled, the session's screen saver is inhibited.
int runWindow(const WindowOptions& options = {});

// Thread-safe: closes the window as the user would (signals call it).
void quit();

}  // namespace host
