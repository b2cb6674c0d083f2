#include "platform/host/HostWindow.h"

#include <gtk/gtk.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/IdleTimer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Screen.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/host/Damage.h"
#include "platform/host/GLibRunLoop.h"
#include "platform/host/InputMapper.h"
#include "platform/host/Renderer.h"
#include "platform/host/WebWidgetHost.h"
#include "platform/host/X11Desktop.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Window.h"
#include "platform/web/GtkDisplay.h"
#include "platform/web/WebEngine.h"

namespace host {

namespace {

std::atomic<bool> gQuitRequested{false};
// The application on the session bus; registered when a bus was there.
GtkApplication* gApp = nullptr;
bool gRegistered = false;

struct Host;
Host* gHost = nullptr;
void afterRunLoopWork();

// ---- the window -------------------------------------------------------------------------

struct Host {
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    GtkIMContext* im = nullptr;
    guint tick = 0;
    bool closed = false;
    bool imFocused = false;
    unsigned long frames = 0;
    guint clockTimer = 0;
    std::string baseTitle, shownTitle;
    guint inhibitCookie = 0;
    bool inhibitRefused = false;
    GdkSurface* surface = nullptr;
    gulong stateHandler = 0;
    gulong monitorHandler = 0;
    InputMapper input{[] { return ui::Application::shared().keyWindow(); }};
    // The browser engine's widgets over their web views.
    std::unique_ptr<WebWidgetHost> webWidgets;
    guint placementTimer = 0;
    // The window's picture as last drawn; each frame repaints only its damaged part.
    cairo_surface_t* backing = nullptr;
    DamageTracker damage;
    Viewport backingViewport;
    const ui::Window* backingWindow = nullptr;

    graphics::Size deviceSize() const {
        if (ui::Window* w = ui::Application::shared().keyWindow()) return w->frame().size;
        auto b = foundation::Screen::bounds();
        return foundation::isLandscape(foundation::Screen::statusBarOrientation())
                   ? graphics::Size{b.size.height, b.size.width}
                   : b.size;
    }
    // Event positions are in the window surface's coordinates (which include the
    // decorations' margins); the viewport is in the drawing area's.
    void surfaceToArea(double& x, double& y) const {
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
        double wx = x - sx, wy = y - sy;
        graphene_point_t in = GRAPHENE_POINT_INIT(float(wx), float(wy)), out;
        if (gtk_widget_compute_point(window, area, &in, &out)) {
            x = out.x;
            y = out.y;
        } else {
            x = wx;
            y = wy;
        }
    }
    void updateViewport() {
        input.setViewport(Viewport::fitting(deviceSize(), gtk_widget_get_width(area), gtk_widget_get_height(area)));
        graphics::TextMeasurer::setDeviceScale(input.viewport().scale);
    }
    // Redraws once now; keeps redrawing every frame while something animates.
    void changed() {
        if (!area || closed) return;
        // Input may have flipped a setting (the idle timer) as well as the picture.
        syncWithApplication();
        gtk_widget_queue_draw(area);
        ui::Window* w = ui::Application::shared().keyWindow();
        if (w && treeIsAnimating(*w) && !tick) tick = gtk_widget_add_tick_callback(area, onTick, this, nullptr);
        syncInputMethodFocus();
        placeWebWidgets();
    }
    // Web widgets are shown only over views that are still and uncovered; one that just
    // stopped moving is placed by a pass a moment later.
    void placeWebWidgets() {
        ui::Window* w = ui::Application::shared().keyWindow();
        if (!webWidgets || !w || closed) return;
        updateViewport();
        webWidgets->update(*w, input.viewport());
        if (webWidgets->unsettled() && !placementTimer) placementTimer = g_timeout_add(60, onPlacementTimer, this);
    }
    static gboolean onPlacementTimer(gpointer data) {
        auto* self = static_cast<Host*>(data);
        self->placementTimer = 0;
        self->placeWebWidgets();
        return G_SOURCE_REMOVE;
    }
    // The keyboard focus is in a web widget: its keys are the page's.
    bool webWidgetHasFocus() const {
        GtkWidget* focus = window ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
        return focus && focus != area && webWidgets && gtk_widget_get_ancestor(focus, GTK_TYPE_OVERLAY) &&
               !gtk_widget_is_ancestor(focus, area);
    }
    static gboolean onTick(GtkWidget* widget, GdkFrameClock*, gpointer data) {
        auto* self = static_cast<Host*>(data);
        gtk_widget_queue_draw(widget);
        ui::Window* w = ui::Application::shared().keyWindow();
        self->placeWebWidgets();
        if (!w || !treeIsAnimating(*w)) {
            self->tick = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }
    // The input method composes only while a text client has the focus.
    void syncInputMethodFocus() {
        bool want = InputMapper::focusedTextInput() != nullptr;
        if (want == imFocused) return;
        imFocused = want;
        if (want) {
            // A field that shows the composition itself gets it; otherwise the input
            // method shows it in a window of its own.
            gtk_im_context_set_use_preedit(im, InputMapper::focusedComposition() != nullptr);
            gtk_im_context_focus_in(im);
            placeCandidates();
        } else {
            gtk_im_context_reset(im);
            gtk_im_context_focus_out(im);
        }
    }
    void placeCandidates() {
        if (!InputMapper::focusedTextInput()) return;
        graphics::Rect r = InputMapper::caretRect();
        const Viewport& v = input.viewport();
        GdkRectangle area{int(v.offsetX + r.x() * v.scale), int(v.offsetY + r.y() * v.scale),
                          std::max(1, int(r.width() * v.scale)), std::max(1, int(r.height() * v.scale))};
        gtk_im_context_set_cursor_location(im, &area);
    }
    // Shown and not minimised: the application is in the foreground exactly then.
    bool isUp() const {
        if (!window || closed || !gtk_widget_get_visible(window)) return false;
        if (surface && GDK_IS_TOPLEVEL(surface) &&
            (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
            return false;
        return true;
    }
    void followVisibility() {
        if (closed) return;  // closing is termination, not the background
        auto& app = ui::Application::shared();
        bool up = isUp();
        if (!up && app.applicationState() != ui::Application::State::Background) {
            foundation::logLine("host: the window is hidden: the application enters the background");
            app.enterBackground();
        } else if (up && app.applicationState() == ui::Application::State::Background) {
            foundation::logLine("host: the window is shown: the application enters the foreground");
            app.enterForeground();
        }
        syncWithApplication();
    }
    // The icon badge has no icon to sit on here, so the title carries it; the idle-timer
    // switch becomes an inhibition of the session's idleness while the window is up.
    void syncWithApplication() {
        if (!window || closed) return;
        int badge = ui::Application::shared().applicationIconBadgeNumber();
        std::string title = badge > 0 ? baseTitle + " (" + std::to_string(badge) + ")" : baseTitle;
        if (title != shownTitle) {
            shownTitle = title;
            gtk_window_set_title(GTK_WINDOW(window), title.c_str());
        }
        bool wantInhibit = foundation::IdleTimer::isDisabled() && isUp() && gRegistered;
        if (wantInhibit && !inhibitCookie && !inhibitRefused) {
            inhibitCookie = gtk_application_inhibit(gApp, GTK_WINDOW(window), GTK_APPLICATION_INHIBIT_IDLE,
                                                    "Ornivo keeps the screen on (setting)");
            if (inhibitCookie)
                foundation::logLine("host: the screen saver is inhibited while the window is up");
            else {
                // Asked once per showing: a session without an inhibitor says no each time.
                inhibitRefused = true;
                foundation::logLine("host: the session cannot inhibit the screen saver");
            }
        } else if (!wantInhibit && inhibitCookie) {
            gtk_application_uninhibit(gApp, inhibitCookie);
            inhibitCookie = 0;
            foundation::logLine("host: the screen saver is no longer inhibited");
        }
        if (!wantInhibit) inhibitRefused = false;
    }
    // The monitor the window is on; before it shows anywhere, the display's first one.
    GdkMonitor* ownMonitor() const {
        GdkDisplay* display = gtk_widget_get_display(window);
        if (!display) return nullptr;
        if (surface)
            if (GdkMonitor* m = gdk_display_get_monitor_at_surface(display, surface)) return m;
        GListModel* monitors = gdk_display_get_monitors(display);
        if (!monitors || g_list_model_get_n_items(monitors) == 0) return nullptr;
        auto* m = GDK_MONITOR(g_list_model_get_item(monitors, 0));
        g_object_unref(m);  // the list keeps it
        return m;
    }
    // What the window adds around its drawing area (a client-side title bar), once known.
    graphics::Size decorations() const {
        int ww = gtk_widget_get_width(window), wh = gtk_widget_get_height(window);
        int aw = gtk_widget_get_width(area), ah = gtk_widget_get_height(area);
        if (ww <= 0 || wh <= 0 || aw <= 0 || ah <= 0) return {0, 0};
        return {double(std::max(0, ww - aw)), double(std::max(0, wh - ah))};
    }
    // The drawing area at the device's size times the scale rule, the decorations around it;
    // the whole window within the monitor's work area.
    void resizeToDevice() {
        graphics::Size d = deviceSize();
        graphics::Size extra = decorations();
        double scale = 1.0;
        GdkMonitor* monitor = ownMonitor();
        sizedFor = monitor;
        if (monitor) {
            GdkRectangle g;
            gdk_monitor_get_geometry(monitor, &g);
            const GdkRectangle work = monitorWorkArea(monitor);
            // As large as fits nine tenths of the monitor; above the natural size only in
            // quarter steps, so that a point stays crisp where it can.
            scale = std::min(g.width * 0.9 / d.width, g.height * 0.9 / d.height);
            if (scale > 1) scale = std::floor(scale * 4) / 4;
            // Panels and docks leave less: the window, decorations included, stays inside.
            scale = std::min({scale, (work.width - extra.width) / d.width, (work.height - extra.height) / d.height});
            scale = std::max(0.25, scale);
        }
        wanted = {std::round(d.width * scale), std::round(d.height * scale)};
        fitting = true;
        gtk_window_set_default_size(GTK_WINDOW(window), int(wanted.width + extra.width),
                                    int(wanted.height + extra.height));
    }
    // The first allocation after a resize shows what the decorations take: the window
    // grows by that much, once, so that the picture keeps its scale.
    void followAllocation() {
        if (!fitting) return;
        fitting = false;
        int aw = gtk_widget_get_width(area), ah = gtk_widget_get_height(area);
        if (std::abs(aw - wanted.width) < 1 && std::abs(ah - wanted.height) < 1) return;
        graphics::Size extra = decorations();
        if (extra.width <= 0 && extra.height <= 0) return;
        resizeToDevice();
        fitting = false;
    }
    GdkMonitor* sizedFor = nullptr;
    graphics::Size wanted;
    bool fitting = false;
};
void afterRunLoopWork() {
    if (gQuitRequested.exchange(false) && gHost && gHost->window && !gHost->closed)
        gtk_window_close(GTK_WINDOW(gHost->window));
    if (gHost) gHost->changed();
}

std::string clockText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return buf;
}

// The status bar's clock turns at each minute, so the window draws once then too.
gboolean onMinute(gpointer data);

void armClock(Host* host) {
    std::time_t t = std::time(nullptr);
    host->clockTimer = g_timeout_add_seconds(guint(60 - t % 60), onMinute, host);
}

gboolean onMinute(gpointer data) {
    auto* host = static_cast<Host*>(data);
    host->clockTimer = 0;
    if (host->closed) return G_SOURCE_REMOVE;
    host->changed();
    armClock(host);
    return G_SOURCE_REMOVE;
}

void onDraw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* host = static_cast<Host*>(data);
    ++host->frames;
    host->updateViewport();
    const Viewport& v = host->input.viewport();
    ui::Window* w = ui::Application::shared().keyWindow();
    int factor = std::max(1, gtk_widget_get_scale_factor(host->area));
    int pw = std::max(1, width * factor), ph = std::max(1, height * factor);
    // A new size, scale, placement or window leaves nothing to build on.
    if (!host->backing || cairo_image_surface_get_width(host->backing) != pw ||
        cairo_image_surface_get_height(host->backing) != ph || v.scale != host->backingViewport.scale ||
        v.offsetX != host->backingViewport.offsetX || v.offsetY != host->backingViewport.offsetY ||
        w != host->backingWindow) {
        if (host->backing) cairo_surface_destroy(host->backing);
        host->backing = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pw, ph);
        cairo_surface_set_device_scale(host->backing, factor, factor);
        host->backingViewport = v;
        host->backingWindow = w;
        host->damage.invalidate();
    }
    cairo_t* b = cairo_create(host->backing);
    Damage damage;
    RenderOptions options;
    if (w) {
        options.statusBarText = clockText();
        damage = host->damage.update(*w, options);
    }
    if (damage.full) {
        cairo_set_source_rgb(b, 0.08, 0.08, 0.09);
        cairo_paint(b);
    }
    if (w) {
        cairo_translate(b, v.offsetX, v.offsetY);
        cairo_scale(b, v.scale, v.scale);
        graphics::Size d = host->deviceSize();
        cairo_rectangle(b, 0, 0, d.width, d.height);
        cairo_clip(b);
        renderDamaged(b, *w, damage, options);
    } else {
        host->damage.invalidate();
    }
    cairo_destroy(b);
    cairo_surface_flush(host->backing);
    cairo_set_source_surface(cr, host->backing, 0, 0);
    cairo_paint(cr);
}

void onResize(GtkDrawingArea*, int, int, gpointer data) {
    auto* host = static_cast<Host*>(data);
    host->followAllocation();
    host->updateViewport();
    // The widgets follow the picture to its new place (a turn ends here), once the window's
    // allocation is done.
    if (!host->placementTimer) host->placementTimer = g_idle_add(Host::onPlacementTimer, host);
}

gboolean onLegacyEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if (host->closed) return FALSE;
    // While a page's script is awaited nothing may re-enter the program.
    if (web::isWaitingForScript()) return FALSE;
    GdkEventType type = gdk_event_get_event_type(event);
    PointerEvent p;
    double x = 0, y = 0;
    switch (type) {
        case GDK_BUTTON_PRESS: p.type = PointerEvent::Type::Press; break;
        case GDK_BUTTON_RELEASE: p.type = PointerEvent::Type::Release; break;
        case GDK_MOTION_NOTIFY: p.type = PointerEvent::Type::Motion; break;
        case GDK_TOUCH_CANCEL:
        case GDK_GRAB_BROKEN: p.type = PointerEvent::Type::Cancel; break;
        default: return FALSE;
    }
    if (type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE)
        p.button = int(gdk_button_event_get_button(event));
    if (!gdk_event_get_position(event, &x, &y) && p.type != PointerEvent::Type::Cancel) return FALSE;
    host->surfaceToArea(x, y);
    // A press on a shown web widget is the page's.
    if (p.type == PointerEvent::Type::Press && host->webWidgets && host->webWidgets->covers(x, y)) return FALSE;
    p.x = x;
    p.y = y;
    p.time = gdk_event_get_time(event) / 1000.0;
    if (type == GDK_BUTTON_PRESS && p.button == GDK_BUTTON_SECONDARY) {
        if (host->input.secondaryClick(x, y)) {
            gtk_widget_grab_focus(host->area);
            host->changed();
        }
        return FALSE;
    }
    if (type == GDK_MOTION_NOTIFY && !host->input.isTouching()) return FALSE;
    if (host->input.pointer(p)) {
        if (p.type == PointerEvent::Type::Press) gtk_widget_grab_focus(host->area);
        host->changed();
    }
    return FALSE;
}

gboolean onScroll(GtkEventControllerScroll* controller, double dx, double dy, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if (host->closed) return FALSE;
    double x = 0, y = 0;
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    // Scroll events carry no position of their own: the seat's pointer, asked where it is,
    // says where the wheel turned (in the surface's coordinates, as events' are).
    if (!event || !gdk_event_get_position(event, &x, &y)) {
        GdkSeat* seat = host->surface ? gdk_display_get_default_seat(gdk_surface_get_display(host->surface)) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer || !gdk_surface_get_device_position(host->surface, pointer, &x, &y, nullptr)) return FALSE;
    }
    host->surfaceToArea(x, y);
    const GdkModifierType state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    WheelEvent w{x, y, dx, dy, (state & GDK_CONTROL_MASK) != 0};
    if (host->input.wheel(w)) host->changed();
    return TRUE;
}

// The touchpad's pinch: the gesture's centre is in the drawing area's coordinates.
void onZoomBegin(GtkGesture* gesture, GdkEventSequence*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    double x = 0, y = 0;
    if (host->closed || !gtk_gesture_get_bounding_box_center(gesture, &x, &y)) return;
    if (host->input.pinchBegan(x, y)) host->changed();
}

void onZoomScale(GtkGestureZoom*, double scale, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if (!host->closed && host->input.pinchChanged(scale)) host->changed();
}

void onZoomEnd(GtkGesture*, GdkEventSequence*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if (!host->closed && host->input.pinchEnded()) host->changed();
}

void onZoomCancel(GtkGesture*, GdkEventSequence*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if (!host->closed && host->input.pinchEnded(true)) host->changed();
}

gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if (host->closed || web::isWaitingForScript() || host->webWidgetHasFocus()) return FALSE;
    Key key = Key::Other;
    const bool control = state & GDK_CONTROL_MASK;
    const guint lower = gdk_keyval_to_lower(keyval);
    if (control && lower == GDK_KEY_r) key = Key::Rotate;
    else if (control && lower == GDK_KEY_a) key = Key::SelectAll;
    else if (control && lower == GDK_KEY_x) key = Key::Cut;
    else if (control && lower == GDK_KEY_c) key = Key::Copy;
    else if (control && lower == GDK_KEY_v) key = Key::Paste;
    else if (keyval == GDK_KEY_BackSpace) key = Key::BackSpace;
    else if (keyval == GDK_KEY_Delete || keyval == GDK_KEY_KP_Delete) key = Key::Delete;
    else if (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left) key = Key::Left;
    else if (keyval == GDK_KEY_Right || keyval == GDK_KEY_KP_Right) key = Key::Right;
    else if (keyval == GDK_KEY_Home || keyval == GDK_KEY_KP_Home) key = Key::Home;
    else if (keyval == GDK_KEY_End || keyval == GDK_KEY_KP_End) key = Key::End;
    else if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) key = Key::Return;
    if (key == Key::Other) return FALSE;
    bool did = host->input.key(key, state & GDK_SHIFT_MASK);
    if (key == Key::Rotate && did) {
        if (host->webWidgets) host->webWidgets->deviceTurned();
        host->resizeToDevice();
    }
    if (did) host->changed();
    return did;
}

// The clipboard's text, read on the main context: the closure runs on the main thread when
// it comes (with "" when the clipboard holds no text or the read failed), and the window
// redraws what it changed.
void readClipboard(GdkClipboard* clipboard, std::function<void(const std::string&)> take) {
    auto* pending = new std::function<void(const std::string&)>(std::move(take));
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(const std::string&)>> take(
                static_cast<std::function<void(const std::string&)>*>(data));
            GError* error = nullptr;
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
            if (error) {
                foundation::logLine(std::string("host: the clipboard gave no text: ") + error->message);
                g_error_free(error);
            }
            std::string got = text ? text : "";
            g_free(text);
            if (!gHost || gHost->closed) return;
            (*take)(got);
            gHost->changed();
        },
        pending);
}

void onCommit(GtkIMContext*, const char* text, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if (web::isWaitingForScript() || host->webWidgetHasFocus()) return;
    if (host->input.commitText(text ? text : "")) host->changed();
    host->placeCandidates();
}

void onPreeditChanged(GtkIMContext* im, gpointer data) {
    auto* host = static_cast<Host*>(data);
    char* text = nullptr;
    int cursor = 0;
    gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
    std::string s = text ? text : "";
    g_free(text);
    // The input method counts characters; the client takes a byte offset.
    const char* end = g_utf8_offset_to_pointer(s.c_str(), std::min<long>(cursor, g_utf8_strlen(s.c_str(), -1)));
    if (host->input.preeditText(s, int(end - s.c_str()))) host->changed();
    host->placeCandidates();
}

gboolean onCloseRequest(GtkWindow*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    host->closed = true;
    if (host->inhibitCookie) gtk_application_uninhibit(gApp, host->inhibitCookie);
    host->inhibitCookie = 0;
    // The window and its drawing area go now; the input method lets go of them first.
    if (host->im) gtk_im_context_set_client_widget(host->im, nullptr);
    if (host->tick && host->area) gtk_widget_remove_tick_callback(host->area, host->tick);
    host->tick = 0;
    host->area = nullptr;
    ui::Application::shared().terminate();
    return FALSE;  // let the window go
}

void onSurfaceState(GObject*, GParamSpec*, gpointer data) { static_cast<Host*>(data)->followVisibility(); }
void onVisible(GObject*, GParamSpec*, gpointer data) { static_cast<Host*>(data)->followVisibility(); }

// Shown on another monitor than the one it was sized for: sized for that one.
void onEnterMonitor(GdkSurface*, GdkMonitor* monitor, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if (host->closed || monitor == host->sizedFor || host->ownMonitor() != monitor) return;
    host->resizeToDevice();
}

void raise(Host* host) {
    if (!host || !host->window || host->closed) return;
    gtk_window_present(GTK_WINDOW(host->window));
}

// A later start of the program handed over its addresses.
void onOpen(GApplication*, GFile** files, int count, const char*, gpointer) {
    for (int i = 0; i < count; ++i) {
        char* uri = g_file_get_uri(files[i]);
        std::string url = uri ? uri : "";
        g_free(uri);
        bool opened = ui::Application::shared().handleOpenURL(url);
        foundation::logLine(std::string("host: address handed over ") + (opened ? "opened" : "refused") + ": " + url);
    }
    raise(gHost);
    if (gHost) gHost->changed();
}

void onActivate(GApplication*, gpointer) { raise(gHost); }

gboolean onQuitTimeout(gpointer) {
    quit();
    return G_SOURCE_REMOVE;
}

bool initDisplay() { return web::openGtkDisplay(); }

}  // namespace

bool displayAvailable() { return initDisplay(); }

InstanceRole claimInstance(const std::vector<std::string>& urls) {
    if (!initDisplay()) return InstanceRole::NoDisplay;
    if (!gApp) gApp = gtk_application_new(foundation::bundle::identifier().c_str(), G_APPLICATION_HANDLES_OPEN);
    GError* error = nullptr;
    gRegistered = g_application_register(G_APPLICATION(gApp), nullptr, &error);
    if (!gRegistered) {
        foundation::logLine(std::string("host: no session bus, so this start runs on its own: ") +
                            (error ? error->message : "?"));
        if (error) g_error_free(error);
        return InstanceRole::Primary;
    }
    if (!g_application_get_is_remote(G_APPLICATION(gApp))) {
        g_signal_connect(gApp, "open", G_CALLBACK(onOpen), nullptr);
        g_signal_connect(gApp, "activate", G_CALLBACK(onActivate), nullptr);
        return InstanceRole::Primary;
    }
    if (urls.empty()) {
        g_application_activate(G_APPLICATION(gApp));
    } else {
        std::vector<GFile*> files;
        for (const auto& u : urls) files.push_back(g_file_new_for_uri(u.c_str()));
        g_application_open(G_APPLICATION(gApp), files.data(), int(files.size()), "");
        for (GFile* f : files) g_object_unref(f);
    }
    // The calls are sent without waiting for an answer: make sure they left.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gApp)))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    foundation::logLine("host: the program runs already; handed over to it");
    return InstanceRole::HandedOver;
}

void quit() {
    gQuitRequested.store(true);
    // Through the run loop, which wakes the GLib source when there is one.
    foundation::RunLoop::main().post([] {});
}

int runWindow(const WindowOptions& options) {
    if (!initDisplay()) {
        foundation::logLine("host: no display to open a window on");
        return 1;
    }
    auto host = std::make_unique<Host>();
    gHost = host.get();
    // Movies are heard in the window (headless runs stay silent).
    media::setAudioOutput(media::AudioOutput::Pulse);

    auto loop = std::make_unique<GLibRunLoop>(afterRunLoopWork);

    host->window = gtk_window_new();
    host->baseTitle = host->shownTitle = options.title;
    gtk_window_set_title(GTK_WINDOW(host->window), options.title.c_str());
    if (gRegistered) gtk_window_set_application(GTK_WINDOW(host->window), gApp);
    host->area = gtk_drawing_area_new();
    gtk_widget_set_focusable(host->area, TRUE);
    gtk_widget_set_can_focus(host->area, TRUE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(host->area), onDraw, host.get(), nullptr);
    g_signal_connect(host->area, "resize", G_CALLBACK(onResize), host.get());
    // The drawing area under an overlay, where the browser engine's widgets go.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), host->area);
    gtk_window_set_child(GTK_WINDOW(host->window), overlay);
    host->webWidgets = std::make_unique<WebWidgetHost>(GTK_OVERLAY(overlay));
    WebWidgetHost::installBrowserEngine();

    GtkEventController* legacy = gtk_event_controller_legacy_new();
    g_signal_connect(legacy, "event", G_CALLBACK(onLegacyEvent), host.get());
    gtk_widget_add_controller(host->window, legacy);

    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    g_signal_connect(scroll, "scroll", G_CALLBACK(onScroll), host.get());
    gtk_widget_add_controller(host->area, scroll);

    GtkGesture* zoom = gtk_gesture_zoom_new();
    g_signal_connect(zoom, "begin", G_CALLBACK(onZoomBegin), host.get());
    g_signal_connect(zoom, "scale-changed", G_CALLBACK(onZoomScale), host.get());
    g_signal_connect(zoom, "end", G_CALLBACK(onZoomEnd), host.get());
    g_signal_connect(zoom, "cancel", G_CALLBACK(onZoomCancel), host.get());
    gtk_widget_add_controller(host->area, GTK_EVENT_CONTROLLER(zoom));

    host->im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(host->im, host->area);
    gtk_im_context_set_use_preedit(host->im, TRUE);
    g_signal_connect(host->im, "commit", G_CALLBACK(onCommit), host.get());
    g_signal_connect(host->im, "preedit-changed", G_CALLBACK(onPreeditChanged), host.get());
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(keys), host->im);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), host.get());
    gtk_widget_add_controller(host->window, keys);

    g_signal_connect(host->window, "close-request", G_CALLBACK(onCloseRequest), host.get());
    // Copied text also goes to the desktop's clipboard while the window is up, and pastes
    // come from there.
    if (GdkClipboard* clipboard = gdk_display_get_clipboard(gtk_widget_get_display(host->window))) {
        auto& board = ui::Pasteboard::generalPasteboard();
        board.setSystemClipboard([clipboard](const std::string& text) { gdk_clipboard_set_text(clipboard, text.c_str()); });
        board.setSystemReader({[clipboard](std::function<void(const std::string&)> take) { readClipboard(clipboard, std::move(take)); },
                               [clipboard] {
                                   GdkContentFormats* f = gdk_clipboard_get_formats(clipboard);
                                   return f && gdk_content_formats_contain_gtype(f, G_TYPE_STRING);
                               }});
    }
    // The taskbar shows the icon installed with the desktop entry.
    gtk_window_set_icon_name(GTK_WINDOW(host->window), foundation::bundle::identifier().c_str());
    // Realized first, so that the window is sized for the monitor its surface is on.
    gtk_widget_realize(host->window);
    host->surface = gtk_native_get_surface(GTK_NATIVE(host->window));
    if (host->surface) {
        g_object_ref(host->surface);
        host->stateHandler = g_signal_connect(host->surface, "notify::state", G_CALLBACK(onSurfaceState), host.get());
        host->monitorHandler = g_signal_connect(host->surface, "enter-monitor", G_CALLBACK(onEnterMonitor), host.get());
    }
    watchDisplayConnection(gtk_widget_get_display(host->window));
    host->resizeToDevice();
    gtk_window_present(GTK_WINDOW(host->window));
    gtk_widget_grab_focus(host->area);
    g_signal_connect(host->window, "notify::visible", G_CALLBACK(onVisible), host.get());
    host->syncWithApplication();
    if (options.quitAfter > 0) g_timeout_add(guint(options.quitAfter * 1000), onQuitTimeout, nullptr);
    armClock(host.get());
    foundation::logLine("host: window open; Ctrl+R rotates the device, Ctrl + the wheel pinches");

    // The window is gone once closed; GTK drops its last reference itself.
    g_object_add_weak_pointer(G_OBJECT(host->window), reinterpret_cast<gpointer*>(&host->window));
    while (host->window && !host->closed && !displayConnectionLost()) g_main_context_iteration(nullptr, TRUE);
    if (!host->closed) {
        // Without a display nothing more is drawn: the termination steps run without the window.
        if (displayConnectionLost()) host->closed = true;
        ui::Application::shared().terminate();
    }
    // Closures posted during termination still run.
    foundation::RunLoop::main().processDue();

    ui::Pasteboard::generalPasteboard().setSystemClipboard(nullptr);
    ui::Pasteboard::generalPasteboard().setSystemReader({});
    if (host->clockTimer) g_source_remove(host->clockTimer);
    if (host->placementTimer) g_source_remove(host->placementTimer);
    host->webWidgets.reset();
    if (host->backing) cairo_surface_destroy(host->backing);
    host->backing = nullptr;
    if (host->inhibitCookie) gtk_application_uninhibit(gApp, host->inhibitCookie);
    host->inhibitCookie = 0;
    if (host->surface) {
        if (host->stateHandler) g_signal_handler_disconnect(host->surface, host->stateHandler);
        if (host->monitorHandler) g_signal_handler_disconnect(host->surface, host->monitorHandler);
        g_object_unref(host->surface);
    }
    foundation::logLine("host: window closed after " + std::to_string(host->frames) + " frames");
    loop.reset();
    if (host->area) gtk_im_context_set_client_widget(host->im, nullptr);
    g_object_unref(host->im);
    if (host->window) gtk_window_destroy(GTK_WINDOW(host->window));
    gHost = nullptr;
    // Lets go of the name on the bus, so that a start from now on is a first start again.
    if (gApp) g_object_unref(gApp);
    gApp = nullptr;
    gRegistered = false;
    return 0;
}

}  // namespace host
