#pragma once
// The window's side of the web views' own widgets: each is an overlay child of the window,
// placed over its view's frame (scaled like the picture) while the placement allows it,
// hidden otherwise. Also installs the browser engine as the web views' remote engine.

#include <gtk/gtk.h>

#include "platform/host/InputMapper.h"
#include "platform/host/WebWidgetPlacement.h"

namespace ui {
class View;
}

namespace host {

class WebWidgetHost {
public:
    // The overlay holds the drawing area as its child.
    explicit WebWidgetHost(GtkOverlay* overlay);
    ~WebWidgetHost();
    WebWidgetHost(const WebWidgetHost&) = delete;
    WebWidgetHost& operator=(const WebWidgetHost&) = delete;

    // Places, shows or hides every web view's widget for the picture drawn with viewport.
    void update(ui::View& root, const Viewport& viewport);
    // True when the point (the area's pixels) is over a shown widget: its input is the widget's.
    bool covers(double x, double y) const;
    // Another pass is due soon (a view just stopped moving, the picture was laid out anew,
    // or the window has not yet taken the turned device's shape).
    bool unsettled() const { return placement_.unsettled() || relaidOut_ || turnDeadline_ != 0; }
    // The device turned and the window was asked for the new shape. Until its drawing area
    // has it (or the window manager has had a while to refuse), the picture is laid out in
    // the window's old shape for a moment only: every widget stays hidden meanwhile and the
    // renderer draws each page's snapshot in its view's frame.
    void deviceTurned();

    // Remote pages in web views go to WebKit from now on (the window has a display); WebKit
    // starts with the first of them.
    static void installBrowserEngine();

private:
    static gboolean childPosition(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* allocation, gpointer data);

    GtkOverlay* overlay_;
    WebWidgetPlacement placement_;
    struct Shown {
        GtkWidget* widget;
        GdkRectangle rect;
    };
    std::vector<Shown> shown_;
    gulong positionHandler_ = 0;
    Viewport lastViewport_;
    bool relaidOut_ = false;
    gint64 turnDeadline_ = 0;  // monotonic microseconds; 0: no turn under way
};

}  // namespace host
