#pragma once
// Where the widgets of web views whose engine brings one (the browser engine) go in the
// window, and whether they may be shown: only while the view is on screen, uncovered by
// anything drawn later, not clipped, and still (at the same place as at the last pass and
// without animation or scrolling along its ancestors). Otherwise the renderer draws the
// engine's latest snapshot in the view's place. No display needed.

#include <map>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace ui {
class View;
}
namespace web {
class WebView;
}

namespace host {

struct WebWidgetPlace {
    web::WebView* view = nullptr;
    graphics::Rect rect;  // in the root's coordinates (points)
    bool show = false;
};

class WebWidgetPlacement {
public:
    std::vector<WebWidgetPlace> update(ui::View& root);
    // A view was seen moving (or for the first time): another pass soon will place it.
    bool unsettled() const { return unsettled_; }

private:
    std::map<const web::WebView*, graphics::Rect> last_;
    bool unsettled_ = false;
};

}  // namespace host
