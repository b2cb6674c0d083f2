// The window's placing of a real WebKit widget: over its web view's frame (scaled like the
// picture) while the view is still and uncovered, hidden with the snapshot drawn in its
// place when something covers it; and WebKit starting only with the first remote page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "WebKitTestSupport.h"
#include "platform/host/Renderer.h"
#include "platform/host/WebWidgetHost.h"
#include "platform/net/CookieStore.h"
#include "platform/web/WebKitEngine.h"
#include "platform/web/WebView.h"
#include "tests/fake_service/FakeService.h"
#include "tests/platform/web/WebTestSupport.h"

using graphics::Color;
using graphics::Rect;
using webkittest::spinUntil;

namespace {

const auto* const kXServer = ::testing::AddGlobalTestEnvironment(new webkittest::XServer);

// A window of the given size holding an overlay over a drawing area, as the window's host
// makes it, shown.
struct HostWindow {
    GtkWidget* window = gtk_window_new();
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    HostWindow(int width, int height) {
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), area);
        gtk_window_set_child(GTK_WINDOW(window), overlay);
        gtk_window_present(GTK_WINDOW(window));
    }
};

TEST(WebWidgetHostTest, WebKitStartsWithTheFirstRemotePageAndTakesTheStoresCookiesThen) {
    if (web::WebKitEngine::started()) GTEST_SKIP() << "needs a process of its own (as ctest runs it)";
    fakeservice::FakeService service;
    ASSERT_TRUE(service.running());
    auto& store = net::CookieStore::shared();
    store.removeAll();
    // The service client logged in before any page was shown.
    store.setCookie({"user_session", "from-client", "127.0.0.1", "/", std::nullopt, false, true});

    // The window installs the engine, and a web view shows HTML text: no WebKit yet.
    host::WebWidgetHost::installBrowserEngine();
    auto view = ui::View::make<web::WebView>(Rect(0, 0, 400, 300));
    auto delegate = std::make_shared<webtest::RecordingDelegate>();
    view->setDelegate(delegate);
    view->loadHTMLString("<p>text</p>");
    EXPECT_FALSE(web::WebKitEngine::started());

    // The first remote page starts it, with the store's cookies.
    ASSERT_TRUE(spinUntil([&] { return std::count(delegate->events.begin(), delegate->events.end(), "finish") == 1; }));
    EXPECT_FALSE(web::WebKitEngine::started());
    view->loadRequest(web::URLRequest{web::URL(service.httpBase() + "/")});
    ASSERT_TRUE(spinUntil([&] {
        return std::count(delegate->events.begin(), delegate->events.end(), "finish") >= 2 || !delegate->errors.empty();
    }));
    EXPECT_TRUE(web::WebKitEngine::started());
    auto sent = service.requests("/");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().cookies["user_session"], "from-client");
    // And what the page sets comes back.
    view->stringByEvaluatingJavaScriptFromString("document.cookie = 'fromPage=yes; path=/'");
    view->reload();
    ASSERT_TRUE(spinUntil([&] {
        for (const auto& c : store.allCookies())
            if (c.name == "fromPage") return true;
        return false;
    }));
    view.reset();
    web::WebView::setRemoteEngineFactory(nullptr);
    store.removeAll();
}

TEST(WebWidgetHostTest, TheWidgetStandsOverItsViewWhileUncoveredAndTheSnapshotTakesItsPlaceWhenCovered) {
    ASSERT_TRUE(web::WebKitEngine::available());
    HostWindow shown(800, 600);
    GtkWidget* window = shown.window;
    GtkWidget* overlay = shown.overlay;
    auto widgets = std::make_unique<host::WebWidgetHost>(GTK_OVERLAY(overlay));

    // The picture at half size, 20 pixels in from the left: the widget follows it.
    host::Viewport viewport;
    viewport.scale = 0.5;
    viewport.offsetX = 20;
    auto root = ui::View::make(Rect(0, 0, 1024, 768));
    auto engine = std::make_unique<web::WebKitEngine>();
    web::WebKitEngine* webkit = engine.get();
    auto view = ui::View::make<web::WebView>(Rect(200, 100, 600, 400), std::move(engine));
    auto delegate = std::make_shared<webtest::RecordingDelegate>();
    view->setDelegate(delegate);
    root->addSubview(view);
    view->loadHTMLString("<body style='margin:0;background:rgb(0,160,80)'></body>", web::URL("http://127.0.0.1/"));
    ASSERT_TRUE(spinUntil([&] { return !delegate->events.empty() && delegate->events.back() == "finish"; }));

    auto* widget = GTK_WIDGET(webkit->nativeWidget());
    widgets->update(*root, viewport);
    EXPECT_TRUE(widgets->unsettled()) << "first seen: placed at the next pass";
    widgets->update(*root, viewport);
    ASSERT_EQ(gtk_widget_get_parent(widget), overlay);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) == 300; }));
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(widget, overlay, &bounds));
    EXPECT_EQ(bounds.origin.x, 20 + 100);
    EXPECT_EQ(bounds.origin.y, 50);
    EXPECT_EQ(bounds.size.width, 300);
    EXPECT_EQ(bounds.size.height, 200);
    EXPECT_TRUE(widgets->covers(130, 60));
    EXPECT_FALSE(widgets->covers(10, 10));
    ASSERT_TRUE(spinUntil([&] { return webkit->hasSnapshot(); })) << "a shown widget leaves its picture";

    // A dialog's veil over it: the widget goes, the renderer draws the page's picture.
    auto veil = ui::View::make(Rect(0, 0, 1024, 768));
    veil->setBackgroundColor(Color::gray(0, 0.5));
    root->addSubview(veil);
    widgets->update(*root, viewport);
    EXPECT_FALSE(gtk_widget_get_visible(widget));
    EXPECT_FALSE(widgets->covers(130, 60));
    veil->removeFromSuperview();
    cairo_surface_t* s = host::renderToSurface(*root, 1.0, host::RenderOptions{false, {}});
    cairo_surface_flush(s);
    auto* d = cairo_image_surface_get_data(s);
    std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(d + 300 * cairo_image_surface_get_stride(s) + 500 * 4);
    EXPECT_NEAR(int((v >> 16) & 0xff), 0, 8);
    EXPECT_NEAR(int((v >> 8) & 0xff), 160, 8);
    EXPECT_NEAR(int(v & 0xff), 80, 8);
    cairo_surface_destroy(s);

    // Uncovered and still again: back over its view, and the only picture of the page there
    // (the renderer draws no snapshot under it, which a move would show beside it).
    widgets->update(*root, viewport);
    EXPECT_TRUE(gtk_widget_get_visible(widget));
    cairo_surface_t* under = host::renderToSurface(*root, 1.0, host::RenderOptions{false, {}});
    cairo_surface_flush(under);
    std::uint32_t u = *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(under) +
                                                              300 * cairo_image_surface_get_stride(under) + 500 * 4);
    EXPECT_GT(std::abs(int((u >> 8) & 0xff) - 160) + std::abs(int(u & 0xff) - 80), 40) << "no snapshot under the widget";
    cairo_surface_destroy(under);

    gpointer alive = widget;
    g_object_add_weak_pointer(G_OBJECT(widget), &alive);
    view.reset();
    root.reset();
    EXPECT_EQ(alive, nullptr) << "the engine took its widget out of the window and let it go";
    widgets.reset();
    gtk_window_destroy(GTK_WINDOW(window));
}

// A turn of the device: the window is asked for the new shape and lays the picture out in
// its old one until it has it. Meanwhile the widget stays hidden (the snapshot stands in the
// view's frame); it shows again at the view's place in the new picture, after a pass there.
TEST(WebWidgetHostTest, WhileTheWindowTakesTheTurnedDevicesShapeTheWidgetWaitsHidden) {
    ASSERT_TRUE(web::WebKitEngine::available());
    HostWindow shown(600, 800);
    GtkWidget* window = shown.window;
    GtkWidget* overlay = shown.overlay;
    GtkWidget* area = shown.area;
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_width(area) == 600 && gtk_widget_get_height(area) == 800; }));
    auto widgets = std::make_unique<host::WebWidgetHost>(GTK_OVERLAY(overlay));

    auto root = ui::View::make(Rect(0, 0, 768, 1024));
    auto engine = std::make_unique<web::WebKitEngine>();
    web::WebKitEngine* webkit = engine.get();
    auto view = ui::View::make<web::WebView>(Rect(57, 64, 711, 960), std::move(engine));
    view->setAutoresizingMask(ui::FlexibleHeight);
    auto delegate = std::make_shared<webtest::RecordingDelegate>();
    view->setDelegate(delegate);
    root->addSubview(view);
    view->loadHTMLString("<body style='margin:0;background:rgb(0,160,80)'></body>", web::URL("http://127.0.0.1/"));
    ASSERT_TRUE(spinUntil([&] { return !delegate->events.empty() && delegate->events.back() == "finish"; }));
    auto* widget = GTK_WIDGET(webkit->nativeWidget());
    auto picture = [&] { return host::Viewport::fitting(root->bounds().size, gtk_widget_get_width(area), gtk_widget_get_height(area)); };
    widgets->update(*root, picture());
    widgets->update(*root, picture());
    ASSERT_TRUE(gtk_widget_get_visible(widget));

    // The device turns; the window still has its old shape for a while.
    widgets->deviceTurned();
    root->setFrame(Rect(0, 0, 1024, 768));
    root->layoutIfNeeded();
    ASSERT_EQ(view->frame(), Rect(57, 64, 711, 704));
    for (int pass = 0; pass < 3; ++pass) {
        widgets->update(*root, picture());
        EXPECT_FALSE(gtk_widget_get_visible(widget)) << "pass " << pass << " in the old shape";
        EXPECT_FALSE(widgets->covers(100, 300));
        EXPECT_TRUE(widgets->unsettled());
    }

    // It has the new one: after a pass in the new picture the widget stands over its view.
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_width(area) == 800 && gtk_widget_get_height(area) == 600; }));
    const host::Viewport turned = picture();
    ASSERT_DOUBLE_EQ(turned.scale, 800.0 / 1024);
    widgets->update(*root, turned);
    EXPECT_FALSE(gtk_widget_get_visible(widget)) << "a pass at its new place first";
    widgets->update(*root, turned);
    EXPECT_TRUE(gtk_widget_get_visible(widget));
    EXPECT_FALSE(widgets->unsettled());
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_width(widget) == int(std::lround(711 * turned.scale)); }));
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(widget, overlay, &bounds));
    EXPECT_EQ(bounds.origin.x, std::lround(turned.offsetX + 57 * turned.scale));
    EXPECT_EQ(bounds.origin.y, std::lround(turned.offsetY + 64 * turned.scale));
    EXPECT_EQ(bounds.size.height, std::lround(704 * turned.scale));

    view.reset();
    root.reset();
    widgets.reset();
    gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
