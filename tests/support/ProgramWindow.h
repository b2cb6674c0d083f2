#pragma once
// The program itself, as users start it, in a window under Xvfb with a private session bus
// (and, when asked, its own unlocked keyring), driven by real X input: clicks and drags at
// device points, typed text, keys, and screenshots of the X screen.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>

namespace testsupport {

class ProgramWindow {
public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::string> arguments;
        bool keyring = false;  // a Secret Service of its own, for the account
        // Where that keyring is kept, so that a later start finds it again; empty: a new one.
        std::string keyringFolder;
        // Started as a user tries it, by `scripts/run --sample-service` (from this build), with
        // the sample service on samplePort and samplePort + 1 (0: two free ports are picked).
        bool sampleService = false;
        int samplePort = 0;
        std::string program;   // another program than Ornivo to run in the window (its path)
        // The X screen, WIDTHxHEIGHTxDEPTH; the window takes nine tenths of it.
        std::string screen = "1280x1100x24";
        // A Wayland client of Weston, whose output fills the X screen (its desktop's panel
        // at the top); GTK draws the window's title bar.
        bool wayland = false;
    };
    // Makes the sample service's movies once (the first start of the service would otherwise
    // make them while the program already asks for them); false when they cannot be made.
    static bool prepareSampleMedia();
    // Why no window can be started here (no xvfb-run); nullopt when it can.
    static std::optional<std::string> unavailable();

    explicit ProgramWindow(Options options);
    ~ProgramWindow();  // ends the program as the system would (SIGTERM) and its session
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    // The window came up and drew its first screen.
    bool started() const { return started_; }
    const std::string& folder() const { return dir_; }
    int samplePort() const { return samplePort_; }
    // What the sample service got so far, one "METHOD target" line per request, in order.
    std::vector<std::string> sampleRequests() const;

    // A screenshot of the X screen (kept in the folder under the name); the caller owns it.
    cairo_surface_t* screenshot(const std::string& name);
    // Screenshots until the picture shows what is asked, or 45 s have gone: a loaded 2-core
    // machine may take that long to draw a sanitized program's answer.
    cairo_surface_t* screenshotUntil(const std::string& name, const std::function<bool(cairo_surface_t*)>& shows);
    // Every picture the X screen shows from now until the recording stops, grabbed as fast as
    // the server answers (a few milliseconds a grab), each kept once in the folder under the
    // name; the caller owns what stopRecording answers, in the order shown.
    void startRecording(const std::string& name);
    std::vector<cairo_surface_t*> stopRecording();

    // Where the device's screen is in the X screen, found from the first panel's white.
    struct Placement {
        double scale = 0, x = 0, y = 0;
        int screenX(double pt) const { return int(x + pt * scale); }
        int screenY(double pt) const { return int(y + pt * scale); }
    };
    const Placement& placement() const { return placement_; }
    static Placement placementOf(cairo_surface_t* s);
    // After the device turned (Ctrl+R) the window lays the screen out anew.
    void setPlacement(const Placement& p) { placement_ = p; }

    void clickAt(double xPoints, double yPoints);
    void dragFrom(double x1, double y1, double x2, double y2);
    // One step of the mouse wheel at a point, up or down; with Ctrl held, a pinch.
    void wheelAt(double xPoints, double yPoints, bool up, bool control = false);
    void type(const std::string& text);
    // A key, alone or with modifiers held ("Return", "ctrl+a", "shift+End").
    void key(const std::string& name);
    // A click of the secondary (right) button at a point.
    void rightClickAt(double xPoints, double yPoints);
    // The desktop's clipboard, as another program on the desktop sets and reads it.
    bool setClipboard(const std::string& text);
    std::string clipboard();
    // A command of the driving shell (the program's pid is $pid).
    bool run(const std::string& command);

    // Sends a signal to the program itself (not to the script that started it).
    bool signalProgram(int signal);
    // Ends the program now (SIGTERM) and answers its exit code; -1 when unknown.
    int stop();
    std::string log() const;

private:
    std::string dir_;
    int steps_ = -1;
    bool started_ = false;
    bool stopped_ = false;
    bool signalledToEnd_ = false;
    int exitCode_ = -1;
    int samplePort_ = 0;
    Placement placement_;
    std::string recording_;
};

// The colour of a pixel of an ARGB32 surface, straight alpha.
struct Pixel {
    int r = 0, g = 0, b = 0;
};
Pixel pixelAt(cairo_surface_t* s, int x, int y);
// Pixels of a rectangle of the screenshot near a colour.
long countNear(cairo_surface_t* s, int x, int y, int w, int h, Pixel colour, int tolerance = 24);

}  // namespace testsupport
