/*
 * Blends lists of bitmaps into one picture on a single worker thread, for the main thread to
 * paint. submit replaces the pending list and starts a serve job when none runs. serve takes the
 * newest list, composes it into the reused back picture and, if the session has not changed
 * meanwhile, swaps it in as the ready picture. end bumps the session, dropping the pending list
 * and the ready picture. All of this shares one State under one mutex, which the pool's job also
 * holds and which is never freed.
 */
#include "platform/host/OverlayComposer.h"

#include <pixman.h>

#include <cstring>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"

namespace host {

namespace {

// session: the session whose list the picture was composed from; only a picture of the current
// session is made ready or painted.
struct Picture {
    cairo_surface_t* surface = nullptr;
    DeviceRect rect;
    std::uint64_t session = 0;
};

void release(std::vector<OverlayComposer::Item>& items) {
    for (auto& i : items) cairo_surface_destroy(i.bitmap);
    items.clear();
}

void destroy(Picture& p) {
    if (p.surface) cairo_surface_destroy(p.surface);
    p = {};
}

// Blends the items into the picture, from a clear ground, in their order.
void compose(const std::vector<OverlayComposer::Item>& items, const DeviceRect& r, Picture& into) {
    // The surface is reused while its size matches. After a failed creation the picture is left
    // without a surface, and serve then never makes it ready.
    if (!into.surface || cairo_image_surface_get_width(into.surface) != r.width ||
        cairo_image_surface_get_height(into.surface) != r.height) {
        destroy(into);
        into.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.width, r.height);
        if (cairo_surface_status(into.surface) != CAIRO_STATUS_SUCCESS) {
            destroy(into);
            return;
        }
    }
    into.rect = r;
    cairo_surface_flush(into.surface);
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(into.surface));
    const int stride = cairo_image_surface_get_stride(into.surface);
    // Clears the whole buffer, stride padding included, so the no-clear pixman image wraps a clear
    // ground.
    std::memset(data, 0, size_t(stride) * size_t(r.height));
    pixman_image_t* dst = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, r.width, r.height, data, stride);
    for (const auto& item : items) {
        const int w = cairo_image_surface_get_width(item.bitmap), h = cairo_image_surface_get_height(item.bitmap);
        const int dx = item.x - r.x, dy = item.y - r.y;
        // Items wholly outside are skipped: with r.x = 100 and r.width = 50, an item at x = 160
        // has dx = 60 ≥ 50. Pixman clips partial overlaps to the destination.
        if (dx >= r.width || dy >= r.height || dx + w <= 0 || dy + h <= 0) continue;
        pixman_image_t* src =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(item.bitmap)),
                                     cairo_image_surface_get_stride(item.bitmap));
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, dx, dy, w, h);
        pixman_image_unref(src);
    }
    pixman_image_unref(dst);
    // Written behind Cairo's back through pixman, so Cairo must be told.
    cairo_surface_mark_dirty(into.surface);
}

}  // namespace

struct OverlayComposer::State {
    std::mutex mutex;
    std::uint64_t session = 0;
    std::vector<Item> pending;
    DeviceRect pendingRect;
    bool hasPending = false;
    bool running = false;  // a job of the pool serves the lists
    Picture ready;         // finished, not yet painted
    Picture back;          // the worker's, reused
    long pictures = 0;
    foundation::WorkerPool pool{1, "overlay pictures"};

    // The worker's loop: the newest list, until none is left.
    void serve() {
        for (;;) {
            std::vector<Item> items;
            DeviceRect rect;
            std::uint64_t of;
            Picture picture;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (!hasPending) {
                    running = false;
                    return;
                }
                // The worker takes the back picture to reuse; back stays empty until it is handed
                // back below.
                items.swap(pending);
                rect = pendingRect;
                of = session;
                hasPending = false;
                std::swap(picture, back);
            }
            compose(items, rect, picture);
            picture.session = of;
            release(items);
            bool fresh = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // A list taken before end() bumped the session is discarded here. The ready
                // picture swapped out returns as back when back is empty, else it is destroyed.
                if (picture.surface && of == session) {
                    std::swap(picture, ready);
                    ++pictures;
                    fresh = true;
                }
                if (!back.surface) std::swap(picture, back);
            }
            destroy(picture);
            // A pass of the main loop, after which the window draws again and shows it.
            if (fresh) foundation::RunLoop::main().post([] {});
        }
    }
};

// Never destroyed: at the exit its worker may still be composing.
OverlayComposer::OverlayComposer() : state_(new State, [](State*) {}) {}

// A new session is the end of the old one: anything in flight is never shown.
void OverlayComposer::begin() {
    end();
}

void OverlayComposer::submit(std::vector<Item> items, const DeviceRect& rect) {
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        items.swap(state_->pending);  // a list the worker did not take is dropped
        state_->pendingRect = rect;
        state_->hasPending = true;
        // serve clears running under this same mutex only when nothing is pending, so a list
        // submitted after that always starts a new job.
        if (!state_->running) state_->running = start = true;
    }
    // The dropped list's references go outside the lock.
    release(items);
    if (start) state_->pool.add([state = state_] { state->serve(); });
}

bool OverlayComposer::paint(cairo_t* cr) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    Picture& p = state_->ready;
    if (!p.surface || p.session != state_->session) return false;
    cairo_save(cr);
    // The picture's rectangle is in device pixels, so the user matrix is set aside.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, p.surface, p.rect.x, p.rect.y);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

void OverlayComposer::end() {
    std::vector<Item> dropped;
    Picture ready;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // A list the worker already holds is discarded when it finishes, since its session no
        // longer matches.
        ++state_->session;
        dropped.swap(state_->pending);
        state_->hasPending = false;
        std::swap(ready, state_->ready);
    }
    release(dropped);
    destroy(ready);
}

long OverlayComposer::pictures() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->pictures;
}

}  // namespace host
