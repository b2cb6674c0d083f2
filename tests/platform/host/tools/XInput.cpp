// Sends real input to the X display ($DISPLAY) through the XTest extension, as a person
// would: x-input click X Y | drag X1 Y1 X2 Y2 | key ctrl+r
// The start-up test uses it to click and type into the program's window under Xvfb.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void pause(Display* d, int ms) {
    XFlush(d);
    usleep(ms * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s click X Y | drag X1 Y1 X2 Y2 | key ctrl+r\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    int ev, er, major, minor;
    if (!d || !XTestQueryExtension(d, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "no display with the XTest extension\n");
        return 1;
    }
    std::string what = argv[1];
    if (what == "click" && argc == 4) {
        XTestFakeMotionEvent(d, -1, std::atoi(argv[2]), std::atoi(argv[3]), 0);
        pause(d, 50);
        XTestFakeButtonEvent(d, 1, True, 0);
        pause(d, 80);
        XTestFakeButtonEvent(d, 1, False, 0);
    } else if (what == "drag" && argc == 6) {
        int x1 = std::atoi(argv[2]), y1 = std::atoi(argv[3]), x2 = std::atoi(argv[4]), y2 = std::atoi(argv[5]);
        XTestFakeMotionEvent(d, -1, x1, y1, 0);
        pause(d, 50);
        XTestFakeButtonEvent(d, 1, True, 0);
        for (int i = 1; i <= 15; ++i) {
            pause(d, 20);
            XTestFakeMotionEvent(d, -1, x1 + (x2 - x1) * i / 15, y1 + (y2 - y1) * i / 15, 0);
        }
        pause(d, 50);
        XTestFakeButtonEvent(d, 1, False, 0);
    } else if (what == "key" && argc == 3 && std::strcmp(argv[2], "ctrl+r") == 0) {
        KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), r = XKeysymToKeycode(d, XK_r);
        XTestFakeKeyEvent(d, ctrl, True, 0);
        XTestFakeKeyEvent(d, r, True, 0);
        pause(d, 30);
        XTestFakeKeyEvent(d, r, False, 0);
        XTestFakeKeyEvent(d, ctrl, False, 0);
    } else {
        std::fprintf(stderr, "unknown input: %s\n", what.c_str());
        XCloseDisplay(d);
        return 2;
    }
    pause(d, 50);
    XCloseDisplay(d);
    return 0;
}
