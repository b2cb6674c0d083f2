// Service HTML as the movie page hands its description to its web view: the text is framed,
// cut, reduced and laid out, and the view is shown when its load finishes.
#include <memory>

#include "bench/hostile/HostileHarness.h"
#include "core/ServiceText.h"
#include "platform/ui/View.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewDelegate.h"

namespace {

struct Finished : web::WebViewDelegate {
    bool done = false;
    void webViewDidFinishLoad(web::WebView&) override { done = true; }
};

void describe(hostile::Run& run, const std::string& text) {
    std::shared_ptr<web::WebView> view;
    auto delegate = std::make_shared<Finished>();
    run.hold("load", [&] {
        view = ui::View::make<web::WebView>(graphics::Rect(5, 5, 190, 44));
        view->setDelegate(delegate);
        view->loadHTMLString(ServiceText::framedHtml("<div style='font-family:Helvetica;font-size:13px'>%@</div>", text));
    });
    if (run.runUntil([&] { return delegate->done; }, 60)) run.shown();
    run.hold("letting go", [&] { view.reset(); });
}

HOSTILE_CASE("service HTML", "32 MB of runs of <", [](hostile::Run& run) {
    describe(run, hostile::grow("", "<", std::size_t(32) << 20));
});
HOSTILE_CASE("service HTML", "32 MB attribute value", [](hostile::Run& run) {
    describe(run, hostile::grow("<b title='", "x", std::size_t(32) << 20) + "'>bold</b>");
});

}  // namespace
