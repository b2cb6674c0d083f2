#include "platform/host/WebWidgetHost.h"

#include <cmath>
#include <cstdlib>

#include "platform/ui/View.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"

namespace host {

WebWidgetHost::WebWidgetHost(GtkOverlay* overlay) : overlay_(overlay) {
    // Held, so that it can be let go of here even when the window went first.
    g_object_ref(overlay_);
    positionHandler_ = g_signal_connect(overlay_, "get-child-position", G_CALLBACK(childPosition), this);
}

WebWidgetHost::~WebWidgetHost() {
    g_signal_handlers_disconnect_by_data(overlay_, this);
    g_object_unref(overlay_);
}

void WebWidgetHost::installBrowserEngine() {
    if (!web::WebKitEngine::available()) return;
    // WebKit itself starts with the first remote page. The start-memory benchmark starts it
    // here, to compare with the start as it was.
    if (const char* early = std::getenv("ORNIVO_WEB_ENGINE_AT_START"); early && *early == '1') web::WebKitEngine::start();
    web::WebView::setRemoteEngineFactory([] { return std::make_unique<web::WebKitEngine>(); });
}

gboolean WebWidgetHost::childPosition(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
    auto* self = static_cast<WebWidgetHost*>(data);
    for (const auto& s : self->shown_) {
        if (s.widget != widget) continue;
        *allocation = s.rect;
        return TRUE;
    }
    return FALSE;
}

void WebWidgetHost::deviceTurned() {
    // Long enough for a loaded machine's window manager to answer; a refused shape only
    // keeps the snapshots up that long.
    turnDeadline_ = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
}

void WebWidgetHost::update(ui::View& root, const Viewport& viewport) {
    bool turning = false;
    if (turnDeadline_) {
        GtkWidget* area = gtk_overlay_get_child(overlay_);
        const bool areaWide = area && gtk_widget_get_width(area) > gtk_widget_get_height(area);
        const bool deviceWide = root.bounds().width() > root.bounds().height();
        if (areaWide == deviceWide || g_get_monotonic_time() >= turnDeadline_) turnDeadline_ = 0;
        else turning = true;
    }
    // A picture laid out anew (another scale or place in the window) moves every widget
    // with it: like a view that moved, each waits a pass before it shows at its new place,
    // rather than being moved while shown (WebKit went on showing its old frame there).
    relaidOut_ = viewport.scale != lastViewport_.scale || viewport.offsetX != lastViewport_.offsetX ||
                 viewport.offsetY != lastViewport_.offsetY;
    lastViewport_ = viewport;
    const bool settled = !turning && !relaidOut_;
    std::vector<Shown> shown;
    std::vector<web::WebView*> hidden;
    for (const auto& place : placement_.update(root)) {
        auto* widget = static_cast<GtkWidget*>(place.view->engine().nativeWidget());
        if (!place.show || !settled) {
            hidden.push_back(place.view);
            continue;
        }
        GdkRectangle r;
        r.x = static_cast<int>(std::lround(viewport.offsetX + place.rect.x() * viewport.scale));
        r.y = static_cast<int>(std::lround(viewport.offsetY + place.rect.y() * viewport.scale));
        r.width = std::max(1, static_cast<int>(std::lround(place.rect.width() * viewport.scale)));
        r.height = std::max(1, static_cast<int>(std::lround(place.rect.height() * viewport.scale)));
        if (gtk_widget_get_parent(widget) != GTK_WIDGET(overlay_)) {
            if (gtk_widget_get_parent(widget)) continue;  // someone else's: leave it
            gtk_overlay_add_overlay(overlay_, widget);
        }
        shown.push_back({widget, r});
        place.view->engine().setWidgetShown(true, viewport.scale);
    }
    // Every other widget in the overlay (covered, moving, off screen, or its view gone from
    // the window) is hidden; the renderer draws its snapshot meanwhile.
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(overlay_)); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (child == gtk_overlay_get_child(overlay_)) continue;
        bool keep = false;
        for (const auto& s : shown) keep |= s.widget == child;
        if (!keep && gtk_widget_get_visible(child)) gtk_widget_set_visible(child, FALSE);
    }
    // A page keeps its zoom while the picture's scale is passing.
    for (auto* view : hidden) view->engine().setWidgetShown(false, settled ? viewport.scale : 0);
    bool moved = shown.size() != shown_.size();
    for (size_t i = 0; !moved && i < shown.size(); ++i) {
        const auto& a = shown[i].rect;
        const auto& b = shown_[i].rect;
        moved = shown[i].widget != shown_[i].widget || a.x != b.x || a.y != b.y || a.width != b.width ||
                a.height != b.height;
    }
    shown_ = std::move(shown);
    for (const auto& s : shown_)
        if (!gtk_widget_get_visible(s.widget)) gtk_widget_set_visible(s.widget, TRUE);
    if (moved) gtk_widget_queue_allocate(GTK_WIDGET(overlay_));
}

bool WebWidgetHost::covers(double x, double y) const {
    for (const auto& s : shown_)
        if (x >= s.rect.x && y >= s.rect.y && x < s.rect.x + s.rect.width && y < s.rect.y + s.rect.height)
            return true;
    return false;
}

}  // namespace host
