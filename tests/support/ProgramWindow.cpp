/*
 * Starts the program in its own shell under Xvfb and a private session bus, then drives it through
 * a FIFO in a temporary folder. Each command is one line written to that FIFO: the shell evals it
 * and writes an "ack" file that run waits for. The shell also leaves "ready", "pid", "log" and
 * "rc" files there. The constructor has to reach "ready" and open the FIFO before any other call
 * does anything. The placement read from the first screenshot turns device points into the screen
 * pixels that every click, drag and wheel step uses.
 */
#include "tests/support/ProgramWindow.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/TestSupport.h"

namespace testsupport {

namespace {

// Polls every 100 ms, so the default of 600 tries is about 60 s and 3000 is about 300 s; a file
// that appears after the last check is missed.
bool waitFor(const std::string& file, int tenths = 600) {
    for (int i = 0; i < tenths; ++i) {
        if (std::filesystem::exists(file)) return true;
        usleep(100 * 1000);
    }
    return false;
}

// Single quotes for the driving shell.
std::string quoted(const std::string& s) {
    // Each single quote closes the quote, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'; everything else passes through literally.
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Binds loopback only and closes at once, so a port found free here can still be taken before the
// service binds it.
bool canListen(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Two free neighbouring ports (HTTP and HTTPS of the sample service), spread so that tests
// running at once rarely try the same.
int freePortPair() {
    // The pid scatters the start so concurrent tests draw different sequences. Each draw maps to
    // an even port from 20000 to 59998, so port + 1 is at most 59999. After 200 taken pairs the
    // answer is 0.
    unsigned seed = unsigned(::getpid()) * 2654435761u;
    for (int attempt = 0; attempt < 200; ++attempt) {
        seed = seed * 1103515245u + 12345u;
        const int port = 20000 + int((seed >> 8) % 20000) * 2;
        if (canListen(port) && canListen(port + 1)) return port;
    }
    return 0;
}

}  // namespace

// True only when the service's --prepare exits with status 0; its output is discarded.
bool ProgramWindow::prepareSampleMedia() {
    return std::system((quoted(programOfBuild(ORNIVO_SAMPLE_SERVICE, "tests/fake_service/ornivo-sample-service")) + " --prepare >/dev/null 2>&1").c_str()) == 0;
}

std::optional<std::string> ProgramWindow::unavailable() {
    // Both tools are looked up by the shell's command -v, so they must be on PATH.
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return std::string("Xvfb is not installed");
    if (std::system("command -v dbus-run-session >/dev/null 2>&1") != 0) return std::string("dbus-run-session is not installed");
    return std::nullopt;
}

ProgramWindow::ProgramWindow(Options options) {
    // Every early return below leaves started_ false and steps_ at -1, which makes run, stop and
    // the input methods do nothing.
    dir_ = makeTempDir("ornivo-window");
    const std::string fifo = dir_ + "/steps", shot = dir_ + "/first.png";
    if (mkfifo(fifo.c_str(), 0600) != 0) return;
    std::string env;
    // Only the values are quoted; keys go in as written and must be valid variable names.
    for (const auto& [k, v] : options.environment) env += k + "=" + quoted(v) + " ";
    std::string args;
    for (const auto& a : options.arguments) args += " " + quoted(a);
    std::string program = quoted(options.program.empty() ? programUnderTest(ORNIVO_PROGRAM) : options.program);
    if (options.sampleService) {
        // If freePortPair finds nothing, 0 is passed to the script as the port.
        samplePort_ = options.samplePort > 0 ? options.samplePort : freePortPair();
        env += "ORNIVO_RUN_PREBUILT=1 ORNIVO_RUN_BUILD=" + quoted(programOfBuild(ORNIVO_BUILD_DIR, ".")) +
               " ORNIVO_SAMPLE_PORT=" + std::to_string(samplePort_) +
               " ORNIVO_SAMPLE_REQUEST_LOG=" + quoted(dir_ + "/requests.log") + " ";
        // The program is replaced by scripts/run, but the arguments built above are still appended
        // to it.
        program = quoted(std::string(ORNIVO_SOURCE_DIR) + "/scripts/run") + " --sample-service";
    }
    // The program starts; the shell waits for its first picture, then takes this test's
    // commands through the FIFO until "end", and stops the program as the system would. The
    // status file appears whole (a reader could find it made but still empty).
    const std::string script =
        "env " + env + program + args + " >" + quoted(dir_ + "/log") + " 2>&1 & pid=$!; echo $pid >" + quoted(dir_ + "/pid") + "; "
        "for i in $(seq 1 300); do sleep 0.5; " + quoted(ORNIVO_SCREENSHOT) + " " + quoted(shot) +
        " && [ $(stat -c %s " + quoted(shot) + ") -gt 12000 ] && break; done; sleep 1; " +
        quoted(ORNIVO_SCREENSHOT) + " " + quoted(shot) + "; echo ready >" + quoted(dir_ + "/ready") + "; "
        "while read -r cmd; do [ \"$cmd\" = end ] && break; [ \"$cmd\" = ending ] && { ending=1; break; }; "
        "eval \"$cmd\"; echo done >" + quoted(dir_ + "/ack") + "; "
        "done <" + quoted(fifo) + "; [ -z \"$ending\" ] && kill -TERM $pid; wait $pid; echo $? >" + quoted(dir_ + "/rc.part") +
        "; mv " + quoted(dir_ + "/rc.part") + " " + quoted(dir_ + "/rc");
    // Each wrapper is a prefix that runs the next part of the command inside it.
    const std::string keyring = options.keyring ? quoted(std::string(ORNIVO_SOURCE_DIR) + "/scripts/with-keyring") + " " : "";
    const std::string& keyringFolder = options.keyringFolder;
    const std::string keyringHome = keyringFolder.empty() ? "" : "ORNIVO_KEYRING_HOME=" + quoted(keyringFolder) + " ";
    // Weston gets the screen without its depth: "1280x1100x24" gives "1280x1100".
    const std::string compositor =
        options.wayland ? quoted(std::string(ORNIVO_SOURCE_DIR) + "/tests/support/with-weston") + " " +
                              options.screen.substr(0, options.screen.rfind('x')) + " "
                        : "";
    // The trailing & makes system return once the session is backgrounded, so a nonzero result
    // means only that the launch failed. The timeout ends the whole session after 600 s.
    const std::string command = keyringHome + "ASAN_OPTIONS=detect_leaks=0 timeout 600 " + quoted(std::string(ORNIVO_SOURCE_DIR) + "/tests/support/with-xvfb") + " " +
                                options.screen + " dbus-run-session -- " + compositor + keyring + "bash -c " + quoted(script) + " >/dev/null 2>&1 &";
    if (std::system(command.c_str()) != 0) return;
    // A sanitized program on a loaded 2-core machine may take minutes to show its first picture.
    if (!waitFor(dir_ + "/ready", 3000)) return;
    // Opening for writing blocks until the shell opens the FIFO for its read loop, which happens
    // just after "ready" is written.
    steps_ = open(fifo.c_str(), O_WRONLY);
    if (steps_ < 0) return;
    cairo_surface_t* first = cairo_image_surface_create_from_png(shot.c_str());
    // A screenshot that cannot be loaded leaves the scale at 0, so started_ ends up false.
    if (cairo_surface_status(first) == CAIRO_STATUS_SUCCESS) placement_ = placementOf(first);
    cairo_surface_destroy(first);
    // The compositor's desktop fills the screenshot before the window shows on it, and the
    // compositor draws its pointer into the picture: that goes to the desktop's corner.
    if (options.wayland) {
        // The height is the text after the first 'x': "1280x1100x24" gives 1100, and the click
        // lands at (2, 1098).
        const int height = std::atoi(options.screen.substr(options.screen.find('x') + 1).c_str());
        run(quoted(ORNIVO_XINPUT) + " click 2 " + std::to_string(height - 2));
        cairo_surface_t* shown = screenshotUntil("first", [](cairo_surface_t* s) { return placementOf(s).scale > 0.2; });
        if (cairo_surface_status(shown) == CAIRO_STATUS_SUCCESS) placement_ = placementOf(shown);
        cairo_surface_destroy(shown);
    }
    // A scale above 0.2 means the white run was wider than 100 pixels; a smaller run is not taken
    // as the panel.
    started_ = placement_.scale > 0.2;
}

ProgramWindow::~ProgramWindow() { stop(); }

// Repeat calls and windows that never opened the FIFO just return the stored code, which is -1
// until a status is read.
int ProgramWindow::stop() {
    if (stopped_ || steps_ < 0) return exitCode_;
    stopped_ = true;
    // A program already told to end by a signal is only waited for: a second signal would
    // end it at once, past its termination steps.
    const std::string end = signalledToEnd_ ? "ending\n" : "end\n";
    // stopped_ is already set, so after a failed write later calls also return -1.
    if (write(steps_, end.data(), end.size()) != ssize_t(end.size())) return -1;
    // Closing the write end gives the shell's read loop end of file even if the line was not read.
    close(steps_);
    // The default wait of 60 s is the figure the log message below reports.
    if (waitFor(dir_ + "/rc")) {
        std::ifstream(dir_ + "/rc") >> exitCode_;
        return exitCode_;
    }
    // Whatever still runs is recorded for the failure's reader, then ended, so that no
    // program or sample service of this window lives on beside the next one.
    int pid = 0;
    std::ifstream(dir_ + "/pid") >> pid;
    if (pid > 0) {
        const std::string p = std::to_string(pid), log = quoted(dir_ + "/log");
        // t lists the program's pid, its children and their children, as found by pgrep from the
        // recorded pid.
        const std::string tree = "c=$(pgrep -d, -P " + p + "); t=\"" + p + " $(echo \"$c\" | tr , ' ') $([ -n \"$c\" ] && pgrep -P \"$c\" | tr '\\n' ' ')\"; ";
        // The exit status is ignored; the code stays whatever was read before, normally -1.
        const int ended = std::system(("{ echo 'ornivo-test: no status after 60 s; what still runs:'; " + tree +
                     "for q in $t; do ps -L -o pid,tid,stat,wchan:32,comm -p $q; done; } >>" + log + " 2>&1; " +
                     tree + "kill -KILL $t 2>/dev/null")
                                           .c_str());
        (void)ended;
    }
    return exitCode_;
}

// A nonzero samplePort_ marks a start through scripts/run, which is when the process tree is
// searched.
bool ProgramWindow::signalProgram(int signal) {
    // Under scripts/run the program is the child of one of the script's children, found by
    // the file it runs (the name a process shows is its main thread's, which a library may
    // rename).
    const std::string target =
        samplePort_ ? "$(pgrep -P \"$(pgrep -d, -P $pid)\" -f '/src/ornivo( |$)')" : "$pid";
    // Sent only when the program was found and the signal went to it.
    const std::string sentFile = dir_ + "/signalled";
    // Removed first so that a file left by an earlier signal is not read as this one's success.
    std::filesystem::remove(sentFile);
    // run waits for the shell's ack, so the file check that follows sees the result of this
    // command.
    run("t=" + target + "; [ -n \"$t\" ] && kill -" + std::to_string(signal) + " $t && echo $t >" + quoted(sentFile));
    const bool sent = std::filesystem::exists(sentFile);
    // Only SIGTERM and SIGINT mark the program as ending, so stop then sends "ending" and waits
    // without a second signal.
    if (sent && (signal == SIGTERM || signal == SIGINT)) signalledToEnd_ = true;
    return sent;
}

// The command must be a single line, because a newline would make the shell read two commands. The
// old ack is removed before writing so that it cannot count for this command.
bool ProgramWindow::run(const std::string& command) {
    if (steps_ < 0 || stopped_) return false;
    std::filesystem::remove(dir_ + "/ack");
    const std::string line = command + "\n";
    if (write(steps_, line.data(), line.size()) != ssize_t(line.size())) return false;
    return waitFor(dir_ + "/ack");
}

// The surface is returned even when loading failed; callers check cairo_surface_status and destroy
// it either way.
cairo_surface_t* ProgramWindow::screenshot(const std::string& name) {
    const std::string path = dir_ + "/" + name + ".png";
    run(quoted(ORNIVO_SCREENSHOT) + " " + quoted(path));
    std::printf("screenshot: %s\n", path.c_str());
    return cairo_image_surface_create_from_png(path.c_str());
}

cairo_surface_t* ProgramWindow::screenshotUntil(const std::string& name,
                                                const std::function<bool(cairo_surface_t*)>& shows) {
    // The previous attempt is destroyed before each retry, and the last attempt is returned even
    // when shows never held.
    cairo_surface_t* s = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    for (;;) {
        if (s) cairo_surface_destroy(s);
        s = screenshot(name);
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS && shows(s)) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        usleep(200 * 1000);
    }
    return s;
}

// Commands are evaled in one long-lived shell, so $recorder set here is still there when
// stopRecording waits on it.
void ProgramWindow::startRecording(const std::string& name) {
    // One recorder at a time: one a failed step left running ends here.
    for (cairo_surface_t* s : stopRecording()) cairo_surface_destroy(s);
    const std::string folder = dir_ + "/" + name;
    recording_ = folder;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The recorder runs beside the commands that follow, in the driving shell.
    run(quoted(ORNIVO_SCREENSHOT) + " --record " + quoted(folder) + " & recorder=$!");
}

std::vector<cairo_surface_t*> ProgramWindow::stopRecording() {
    std::vector<cairo_surface_t*> frames;
    const std::string folder = recording_;
    if (folder.empty()) return frames;
    // The stop file tells the recorder to finish, and wait holds the ack until it has exited and
    // written frames.txt.
    run("touch " + quoted(folder + "/stop") + "; wait $recorder");
    std::ifstream list(folder + "/frames.txt");
    // Each line of frames.txt has three whitespace-separated fields, and only the first, the file
    // name, is used; frames that fail to load are skipped.
    for (std::string name, seen, grabs; list >> name >> seen >> grabs;) {
        cairo_surface_t* s = cairo_image_surface_create_from_png((folder + "/" + name).c_str());
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) frames.push_back(s);
        else cairo_surface_destroy(s);
    }
    std::printf("recording: %s, %zu pictures\n", folder.c_str(), frames.size());
    recording_.clear();
    return frames;
}

// The point goes through the placement to the screen; with scale 1 and x 72, point 10 becomes
// pixel 82.
void ProgramWindow::clickAt(double x, double y) {
    run(quoted(ORNIVO_XINPUT) + " click " + std::to_string(placement_.screenX(x)) + " " + std::to_string(placement_.screenY(y)));
}

void ProgramWindow::dragFrom(double x1, double y1, double x2, double y2) {
    run(quoted(ORNIVO_XINPUT) + " drag " + std::to_string(placement_.screenX(x1)) + " " +
        std::to_string(placement_.screenY(y1)) + " " + std::to_string(placement_.screenX(x2)) + " " +
        std::to_string(placement_.screenY(y2)));
}

void ProgramWindow::wheelAt(double x, double y, bool up, bool control) {
    run(quoted(ORNIVO_XINPUT) + " scroll " + std::to_string(placement_.screenX(x)) + " " +
        std::to_string(placement_.screenY(y)) + (up ? " up" : " down") + (control ? " ctrl" : ""));
}

// A missing log yields an empty list.
std::vector<std::string> ProgramWindow::sampleRequests() const {
    std::ifstream in(dir_ + "/requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void ProgramWindow::type(const std::string& text) { run(quoted(ORNIVO_XINPUT) + " type " + quoted(text)); }
void ProgramWindow::key(const std::string& name) { run(quoted(ORNIVO_XINPUT) + " key " + quoted(name)); }

void ProgramWindow::rightClickAt(double xPoints, double yPoints) {
    run(quoted(ORNIVO_XINPUT) + " rclick " + std::to_string(placement_.screenX(xPoints)) + " " +
        std::to_string(placement_.screenY(yPoints)));
}

bool ProgramWindow::setClipboard(const std::string& text) {
    return run(quoted(ORNIVO_XINPUT) + " clipboard set " + quoted(text));
}

// The old file is removed first so that a failed get cannot return stale text; binary mode keeps
// the bytes as they are.
std::string ProgramWindow::clipboard() {
    const std::string path = dir_ + "/clipboard.txt";
    std::filesystem::remove(path);
    if (!run(quoted(ORNIVO_XINPUT) + " clipboard get > " + quoted(path))) return "";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ProgramWindow::log() const {
    std::ifstream in(dir_ + "/log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The flush lets reads see pending drawing. Points off the surface read as black, {0,0,0}. The
// 32-bit word is read in native order, and red, green and blue come from bits 16, 8 and 0 with
// alpha ignored.
Pixel pixelAt(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return {};
    const unsigned char* d = cairo_image_surface_get_data(s);
    const auto v = *reinterpret_cast<const std::uint32_t*>(d + size_t(y) * cairo_image_surface_get_stride(s) + size_t(x) * 4);
    return {int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)};
}

// Points outside the surface count as black, so a rectangle that reaches past the edge can match a
// dark colour.
long countNear(cairo_surface_t* s, int x0, int y0, int w, int h, Pixel c, int tolerance) {
    long n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            Pixel p = pixelAt(s, x, y);
            // Each pixel adds 1 only when all three channels are within the tolerance.
            n += std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
        }
    return n;
}

// Looks for the leftmost and rightmost near-white pixels on the middle row, even if other colours
// lie between them. That span is taken as the 500-point-wide first panel.
ProgramWindow::Placement ProgramWindow::placementOf(cairo_surface_t* s) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    auto white = [&](int x, int y) {
        Pixel p = pixelAt(s, x, y);
        return p.r >= 253 && p.g >= 253 && p.b >= 253;
    };
    // The first panel is white from 268 to 768 points across, from 20 points down.
    const int row = h / 2;
    int left = -1, right = -1;
    for (int x = 0; x < w; ++x)
        if (white(x, row)) {
            if (left < 0) left = x;
            right = x;
        }
    Placement p;
    if (left < 0) return p;
    // With left 340 and right 839 the span is 500 pixels, so the scale is 1.0 and x is 72; a
    // 1000-pixel span gives scale 2 and x = left − 536.
    p.scale = double(right - left + 1) / 500;
    p.x = left - 268 * p.scale;
    const int mid = (left + right) / 2;
    int top = -1;
    // The top is the first near-white pixel down the middle column of the span; the panel starts
    // 20 points down, so y steps back 20 scaled points.
    for (int y = 0; y < h && top < 0; ++y)
        if (white(mid, y)) top = y;
    p.y = top - 20 * p.scale;
    return p;
}

}  // namespace testsupport
