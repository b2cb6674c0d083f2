/*
 * Decides each pass which web views' own widgets may show over their frames. The view tree is
 * flattened in drawing order, and each node carries its frame in root coordinates, what clipping
 * leaves visible, and hidden, opacity and motion flags inherited from its ancestors. A widget
 * shows only when its view is whole on screen, opaque, not covered by a view drawn later, and at
 * the frame it had in the previous pass.
 */
#include "platform/host/WebWidgetPlacement.h"

#include <cmath>
#include <typeinfo>

#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/web/WebView.h"

namespace host {
namespace {

using graphics::Rect;

// One node per view, in drawing order; a false flag on an ancestor carries down to every
// descendant.
struct Node {
    ui::View* view;
    Rect rect;     // in the root's coordinates
    Rect visible;  // what its clipping ancestors leave of it
    bool shown;    // it and its ancestors are not hidden and not transparent
    bool opaqueEnough;  // fully opaque along the chain (a widget cannot be translucent)
    bool moving;   // it or an ancestor animates or scrolls
};

Rect intersect(const Rect& a, const Rect& b) {
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Rectangles that do not overlap, or only touch, give an empty Rect.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Half a point absorbs rounding, so a visible width of 99.7 still matches a frame 100 wide.
bool near(const Rect& a, const Rect& b, double tolerance = 0.5) {
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance &&
           std::abs(a.width() - b.width()) <= tolerance && std::abs(a.height() - b.height()) <= tolerance;
}

bool movesByItself(ui::View& v) {
    if (!v.layer().animationKeys().empty()) return true;
    if (auto* s = dynamic_cast<ui::ScrollView*>(&v)) return s->isDragging() || s->isDecelerating();
    return false;
}

// A view that puts something on the screen by itself (a plain clear container does not).
bool drawsSomething(ui::View& v) {
    auto bg = v.backgroundColor();
    if (bg && bg->alpha > 0.01) return true;
    if (v.layer().borderWidth() > 0 || v.layer().shadowOpacity() > 0) return true;
    // Any subclass counts as drawing, even with no background.
    return typeid(v) != typeid(ui::View);
}

// A view is pushed before its subviews, so the nodes after it are the views drawn over it.
void collect(ui::View& v, ui::View& root, const Rect& clip, bool shown, bool opaque, bool moving,
             std::vector<Node>& out) {
    Rect rect = v.convertRectToView(v.bounds(), &root);
    bool here = shown && !v.isHidden() && v.presentationAlpha() > 0.01;
    bool full = opaque && v.presentationAlpha() >= 0.99;
    bool moves = moving || movesByItself(v);
    Rect visible = intersect(rect, clip);
    out.push_back({&v, rect, visible, here, full, moves});
    // Only a clipping view narrows its subviews' clip.
    Rect inner = v.clipsToBounds() ? visible : clip;
    for (auto& sub : v.subviews()) collect(*sub, root, inner, here, full, moves, out);
}

}  // namespace

std::vector<WebWidgetPlace> WebWidgetPlacement::update(ui::View& root) {
    std::vector<Node> nodes;
    Rect screen(0, 0, root.bounds().width(), root.bounds().height());
    collect(root, root, screen, true, true, false, nodes);

    std::vector<WebWidgetPlace> places;
    std::map<const web::WebView*, Rect> seen;
    unsettled_ = false;
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto* web = dynamic_cast<web::WebView*>(nodes[i].view);
        if (!web || !web->engine().nativeWidget()) continue;
        const Node& n = nodes[i];
        WebWidgetPlace place{web, n.rect, false};
        seen[web] = n.rect;
        bool onScreen = n.shown && n.opaqueEnough && !n.rect.isEmpty() && near(n.visible, n.rect);
        bool still = !n.moving;
        auto before = last_.find(web);
        // A view seen for the first time, or whose frame changed by more than 0.01, waits one pass
        // even when nothing animates.
        if (before == last_.end() || !near(before->second, n.rect, 0.01)) still = false;
        bool covered = false;
        if (onScreen) {
            for (size_t j = i + 1; j < nodes.size() && !covered; ++j) {
                const Node& o = nodes[j];
                if (o.view->isDescendantOfView(web)) continue;
                covered = o.shown && drawsSomething(*o.view) && !intersect(o.visible, n.rect).isEmpty();
            }
        }
        place.show = onScreen && still && !covered;
        // Unsettled only when stillness alone holds the widget back, so another pass comes soon.
        if (onScreen && !covered && !still) unsettled_ = true;
        places.push_back(place);
    }
    // Replaced, not merged: a web view absent this pass waits again when it returns.
    last_ = std::move(seen);
    return places;
}

}  // namespace host
