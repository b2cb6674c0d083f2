// Writes the whole X screen ($DISPLAY) to a PNG: x-screenshot FILE.png
// The start-up test uses it to see the program's real window under Xvfb.
// x-screenshot --record FOLDER grabs the screen again and again (through shared memory, a
// few times in each of the program's frames), until FOLDER/stop appears; each picture that differs from the one before is kept,
// and written at the end as FOLDER/frame-NNN.png, with FOLDER/frames.txt telling for each
// when it was first seen and how many grabs saw it (a picture that stood for one frame of
// the program's is seen by a few grabs, which a screenshot now and then would miss).
// FOLDER/done appears when all are written.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Grabs of the root window into one image, through the server's shared memory where it has
// it (a twentieth of the time of a plain grab), else plainly.
class Grabber {
public:
    explicit Grabber(Display* display) : display_(display) {
        const int screen = DefaultScreen(display);
        root_ = RootWindow(display, screen);
        w_ = DisplayWidth(display, screen);
        h_ = DisplayHeight(display, screen);
        if (!XShmQueryExtension(display)) return;
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                 ZPixmap, nullptr, &shm_, unsigned(w_), unsigned(h_));
        if (!image_) return;
        shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        if (shm_.shmid >= 0) {
            shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
            shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides let go
            shm_.readOnly = False;
            if (shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &shm_)) {
                XSync(display, False);
                return;
            }
        }
        XDestroyImage(image_);
        image_ = nullptr;
    }
    ~Grabber() {
        if (!image_) return;
        XShmDetach(display_, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
    }
    int width() const { return w_; }
    int height() const { return h_; }
    // The screen into rows of cairo's RGB24.
    bool grab(unsigned char* out, int stride) {
        XImage* image = image_;
        if (image_) {
            if (!XShmGetImage(display_, root_, image_, 0, 0, AllPlanes)) return false;
        } else {
            image = XGetImage(display_, root_, 0, 0, unsigned(w_), unsigned(h_), AllPlanes, ZPixmap);
            if (!image) return false;
        }
        for (int y = 0; y < h_; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(out + size_t(y) * stride);
            if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst)
                std::memcpy(row, image->data + size_t(y) * image->bytes_per_line, size_t(w_) * 4);
            else
                for (int x = 0; x < w_; ++x) row[x] = uint32_t(XGetPixel(image, x, y)) & 0xffffff;
        }
        if (image != image_) XDestroyImage(image);
        return true;
    }

private:
    Display* display_;
    Window root_;
    int w_ = 0, h_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
};

int record(Display* display, const std::string& folder) {
    Grabber grabber(display);
    const int w = grabber.width(), h = grabber.height();
    struct Frame {
        std::vector<unsigned char> pixels;  // cairo's RGB24
        double seenAt = 0;                  // ms after the first grab
        int grabs = 0;
    };
    // Enough for every picture of a turn and its settling; past it the later ones are dropped.
    const size_t kMaxFrames = 150;
    std::vector<Frame> frames;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
    const auto began = std::chrono::steady_clock::now();
    const std::string stop = folder + "/stop";
    std::vector<unsigned char> grab(size_t(stride) * h);
    for (;;) {
        struct stat st;
        if (stat(stop.c_str(), &st) == 0) break;
        if (!grabber.grab(grab.data(), stride)) break;
        if (!frames.empty() && frames.back().pixels == grab) {
            ++frames.back().grabs;
        } else if (frames.size() < kMaxFrames) {
            Frame f;
            f.pixels = grab;
            f.seenAt = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
            f.grabs = 1;
            frames.push_back(std::move(f));
        }
        // A grab every few milliseconds still sees a picture that stood for one frame (16 ms
        // at 60 frames a second), and leaves the server and the program the rest of the time.
        usleep(2000);
    }
    FILE* list = std::fopen((folder + "/frames.txt").c_str(), "w");
    if (!list) return 1;
    int status = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%03zu.png", i);
        cairo_surface_t* s =
            cairo_image_surface_create_for_data(frames[i].pixels.data(), CAIRO_FORMAT_RGB24, w, h, stride);
        if (cairo_surface_write_to_png(s, (folder + name).c_str()) != CAIRO_STATUS_SUCCESS) status = 1;
        cairo_surface_destroy(s);
        std::fprintf(list, "%s %.1f %d\n", name + 1, frames[i].seenAt, frames[i].grabs);
    }
    std::fclose(list);
    if (FILE* done = std::fopen((folder + "/done").c_str(), "w")) std::fclose(done);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const bool recording = argc == 3 && std::strcmp(argv[1], "--record") == 0;
    if (argc != 2 && !recording) {
        std::fprintf(stderr, "usage: %s FILE.png | --record FOLDER\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    if (recording) {
        int status = record(display, argv[2]);
        XCloseDisplay(display);
        return status;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
    cairo_surface_t* source = cairo_xlib_surface_create(display, root, DefaultVisual(display, screen), w, h);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_status_t st = cairo_surface_write_to_png(image, argv[1]);
    cairo_surface_destroy(image);
    cairo_surface_destroy(source);
    XCloseDisplay(display);
    if (st != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], cairo_status_to_string(st));
        return 1;
    }
    return 0;
}
