// A remote page's widget, shown in a window of the program's process (which draws with
// Cairo and has GDK's GL switched off), draws the page on the X screen: the web engine's
// processes keep the GL they render with, and the widget's picture reaches the screen.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <array>
#include <cstdlib>

#include "WebKitTestSupport.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"
#include "tests/platform/web/WebTestSupport.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using webkittest::spinUntil;

const auto* const kXServer = ::testing::AddGlobalTestEnvironment(new webkittest::XServer);

// The colour of a pixel of the X screen.
std::array<int, 3> screenPixel(int x, int y) {
    std::array<int, 3> rgb{-1, -1, -1};
    Display* d = XOpenDisplay(nullptr);
    if (!d) return rgb;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image) {
        unsigned long p = XGetPixel(image, 0, 0);
        rgb = {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return rgb;
}

TEST(WebPageOnScreenTest, APagesWidgetDrawsThePageOnTheScreen) {
    ASSERT_TRUE(web::WebKitEngine::available());
    EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr) << "the web engine's processes are started without GDK's GL switch";
    auto engine = std::make_unique<web::WebKitEngine>();
    web::WebKitEngine* webkit = engine.get();
    auto view = ui::View::make<web::WebView>(graphics::Rect(0, 0, 400, 300), std::move(engine));
    auto delegate = std::make_shared<webtest::RecordingDelegate>();
    view->setDelegate(delegate);
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(webkit->nativeWidget()));
    gtk_window_present(GTK_WINDOW(window));
    view->loadHTMLString("<body style='margin:0;background:rgb(0,160,80)'></body>", web::URL("http://127.0.0.1/"));
    ASSERT_TRUE(spinUntil([&] { return !delegate->events.empty() && delegate->events.back() == "finish"; }));
    // Without a window manager the window stands at the screen's top left.
    auto green = [](std::array<int, 3> c) {
        return std::abs(c[0] - 0) <= 8 && std::abs(c[1] - 160) <= 8 && std::abs(c[2] - 80) <= 8;
    };
    EXPECT_TRUE(spinUntil([&] { return green(screenPixel(200, 150)); }))
        << "the screen shows " << screenPixel(200, 150)[0] << "," << screenPixel(200, 150)[1] << ","
        << screenPixel(200, 150)[2];
    view.reset();
    gtk_window_destroy(GTK_WINDOW(window));
    spinUntil([] { return false; }, 0.2);
}

}  // namespace
