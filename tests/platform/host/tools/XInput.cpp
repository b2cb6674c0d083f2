// Sends real input to the X display ($DISPLAY) through the XTest extension, as a person
// would: x-input click X Y | drag X1 Y1 X2 Y2 | scroll X Y up|down [ctrl] | key ctrl+r
// and, for the program's own window (found by its class), what a window manager does:
// x-input window iconify | window restore | title (prints the window's title) | class
// (prints its WM_CLASS, name and class, one a line).
// x-input key ctrl+a | shift+Left (a key with modifiers), rclick X Y (the secondary button),
// clipboard set TEXT (owns the desktop's clipboard with the text, served from a process of its
// own until another client takes the clipboard or two minutes pass) | clipboard get (prints it).
// x-input connect N opens the display and leaves it N times (0: for ever) and prints how
// often it found none, for the test of the X server the window tests run on.
// The start-up tests use it to click and type into the program's window under Xvfb.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <vector>
#include <string>
#include <unistd.h>

namespace {

void pause(Display* d, int ms) {
    XFlush(d);
    usleep(ms * 1000);
}

// The program's top-level window on a display of its own: the one input-output child of
// the root large enough to be a window (mapped or not).
Window programWindow(Display* d) {
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
    unsigned n = 0, candidates = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.c_class != InputOutput || a.width < 100) continue;
        found = children[i];
        ++candidates;
    }
    if (children) XFree(children);
    return candidates == 1 ? found : 0;
}

std::string titleOf(Display* d, Window w) {
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False), type;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// One key stroke of a keysym, with Shift held when the key's unshifted symbol is another.
void stroke(Display* d, KeySym sym) {
    KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) return;
    KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    pause(d, 15);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shifted) XTestFakeKeyEvent(d, shift, False, 0);
    pause(d, 15);
}

KeySym symbolOf(char c) {
    // Latin-1 keysyms equal their characters for printable ASCII.
    return static_cast<KeySym>(static_cast<unsigned char>(c));
}

// Serves the text as the CLIPBOARD selection from a window of its own until the selection is
// taken by another client or the time is up. Answers once it owns the selection.
int serveClipboard(const std::string& text) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom texts[] = {utf8, XA_STRING, XInternAtom(d, "TEXT", False),
                          XInternAtom(d, "text/plain;charset=utf-8", False), XInternAtom(d, "text/plain", False)};
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    if (XGetSelectionOwner(d, clipboard) != w) return 1;
    XSync(d, False);
    // The caller goes on once the clipboard is ours; this process serves it.
    if (fork() != 0) {
        _exit(0);
    }
    for (int waited = 0; waited < 120 * 100;) {
        if (!XPending(d)) {
            usleep(10 * 1000);
            ++waited;
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionClear) break;
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.requestor = r.requestor;
        answer.selection = r.selection;
        answer.target = r.target;
        answer.time = r.time;
        answer.property = r.property ? r.property : r.target;
        bool served = true;
        if (r.target == targets) {
            std::vector<Atom> list(std::begin(texts), std::end(texts));
            list.push_back(targets);
            XChangeProperty(d, r.requestor, answer.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
        } else if (std::find(std::begin(texts), std::end(texts), r.target) != std::end(texts)) {
            XChangeProperty(d, r.requestor, answer.property, r.target == XA_STRING ? XA_STRING : r.target == texts[2] ? utf8 : r.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        } else {
            served = false;
        }
        if (!served) answer.property = None;
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
        XFlush(d);
    }
    XCloseDisplay(d);
    _exit(0);
}

// Prints the CLIPBOARD selection's text (nothing when none comes within five seconds).
int printClipboard() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom into = XInternAtom(d, "X_INPUT_CLIPBOARD", False);
    XConvertSelection(d, clipboard, utf8, into, w, CurrentTime);
    XFlush(d);
    for (int waited = 0; waited < 500; ++waited) {
        XEvent e;
        if (!XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) {
            usleep(10 * 1000);
            continue;
        }
        if (e.xselection.property == None) break;
        Atom type;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            std::fwrite(data, 1, count, stdout);
            XFree(data);
        }
        break;
    }
    XCloseDisplay(d);
    return 0;
}

// A key with modifiers held: "ctrl+a", "shift+Left", "ctrl+shift+End".
bool strokeWithModifiers(Display* d, const std::string& spec) {
    std::vector<KeyCode> held;
    size_t from = 0;
    std::string name = spec;
    for (size_t plus; (plus = spec.find('+', from)) != std::string::npos; from = plus + 1) {
        const std::string mod = spec.substr(from, plus - from);
        const KeySym sym = mod == "ctrl" ? XK_Control_L : mod == "shift" ? XK_Shift_L : NoSymbol;
        if (sym == NoSymbol) return false;
        held.push_back(XKeysymToKeycode(d, sym));
        name = spec.substr(plus + 1);
    }
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return false;
    for (KeyCode k : held) XTestFakeKeyEvent(d, k, True, 0);
    pause(d, 20);
    XTestFakeKeyEvent(d, code, True, 0);
    pause(d, 30);
    XTestFakeKeyEvent(d, code, False, 0);
    pause(d, 20);
    for (auto k = held.rbegin(); k != held.rend(); ++k) XTestFakeKeyEvent(d, *k, False, 0);
    pause(d, 15);
    return true;
}

int connectAndLeave(long times) {
    long lost = 0;
    for (long i = 0; times == 0 || i < times; ++i) {
        Display* d = XOpenDisplay(nullptr);
        if (!d) {
            ++lost;
            continue;
        }
        XSync(d, False);
        XCloseDisplay(d);
    }
    std::printf("%ld\n", lost);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s click X Y | drag X1 Y1 X2 Y2 | scroll X Y up|down [ctrl] | key ctrl+r\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "connect") == 0 && argc == 3) return connectAndLeave(std::atol(argv[2]));
    if (std::strcmp(argv[1], "clipboard") == 0 && argc == 4 && std::strcmp(argv[2], "set") == 0) return serveClipboard(argv[3]);
    if (std::strcmp(argv[1], "clipboard") == 0 && argc == 3 && std::strcmp(argv[2], "get") == 0) return printClipboard();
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
    } else if (what == "rclick" && argc == 4) {
        XTestFakeMotionEvent(d, -1, std::atoi(argv[2]), std::atoi(argv[3]), 0);
        pause(d, 50);
        XTestFakeButtonEvent(d, 3, True, 0);
        pause(d, 80);
        XTestFakeButtonEvent(d, 3, False, 0);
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
    } else if (what == "scroll" && (argc == 5 || (argc == 6 && std::strcmp(argv[5], "ctrl") == 0)) &&
               (std::strcmp(argv[4], "up") == 0 || std::strcmp(argv[4], "down") == 0)) {
        // One wheel step: button 4 turns up, 5 down; with Control held when asked.
        const unsigned button = std::strcmp(argv[4], "up") == 0 ? 4 : 5;
        const KeyCode ctrl = argc == 6 ? XKeysymToKeycode(d, XK_Control_L) : 0;
        XTestFakeMotionEvent(d, -1, std::atoi(argv[2]), std::atoi(argv[3]), 0);
        pause(d, 50);
        if (ctrl) XTestFakeKeyEvent(d, ctrl, True, 0);
        pause(d, 30);
        XTestFakeButtonEvent(d, button, True, 0);
        XTestFakeButtonEvent(d, button, False, 0);
        pause(d, 30);
        if (ctrl) XTestFakeKeyEvent(d, ctrl, False, 0);
    } else if (what == "key" && argc == 3 && std::strcmp(argv[2], "ctrl+r") == 0) {
        KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), r = XKeysymToKeycode(d, XK_r);
        XTestFakeKeyEvent(d, ctrl, True, 0);
        XTestFakeKeyEvent(d, r, True, 0);
        pause(d, 30);
        XTestFakeKeyEvent(d, r, False, 0);
        XTestFakeKeyEvent(d, ctrl, False, 0);
    } else if (what == "key" && argc == 3 && std::strchr(argv[2], '+') && argv[2][1] != 0) {
        if (!strokeWithModifiers(d, argv[2])) {
            std::fprintf(stderr, "unknown key: %s\n", argv[2]);
            XCloseDisplay(d);
            return 2;
        }
    } else if (what == "key" && argc == 3) {
        KeySym sym = XStringToKeysym(argv[2]);
        if (sym == NoSymbol) {
            std::fprintf(stderr, "unknown key: %s\n", argv[2]);
            XCloseDisplay(d);
            return 2;
        }
        stroke(d, sym);
    } else if (what == "type" && argc == 3) {
        for (const char* c = argv[2]; *c; ++c)
            if (*c >= 0x20 && *c < 0x7f) stroke(d, symbolOf(*c));
    } else if ((what == "window" && argc == 3) || what == "title" || what == "class") {
        Window w = programWindow(d);
        if (!w) {
            std::fprintf(stderr, "the program's window is not there\n");
            XCloseDisplay(d);
            return 1;
        }
        // Without a window manager, iconifying a window is unmapping it (as ICCCM's
        // iconic state); restoring maps it again.
        if (what == "title")
            std::printf("%s\n", titleOf(d, w).c_str());
        else if (what == "class") {
            XClassHint hint{};
            if (XGetClassHint(d, w, &hint)) {
                std::printf("%s\n%s\n", hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : "");
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
        }
        else if (std::strcmp(argv[2], "iconify") == 0)
            XUnmapWindow(d, w);
        else if (std::strcmp(argv[2], "restore") == 0)
            XMapWindow(d, w);
        else {
            std::fprintf(stderr, "unknown window action: %s\n", argv[2]);
            XCloseDisplay(d);
            return 2;
        }
    } else {
        std::fprintf(stderr, "unknown input: %s\n", what.c_str());
        XCloseDisplay(d);
        return 2;
    }
    pause(d, 50);
    XCloseDisplay(d);
    return 0;
}
