/*
 * Builds bar button items from a title, an image, a system kind or a custom view, and runs an
 * item's action when it is tapped.
 */
#include "platform/ui/BarButtonItem.h"

namespace ui {

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const std::string& title, Style style, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->title_ = title;
    b->style_ = style;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(const std::string& imageName, Style style, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->image_ = imageName;
    b->style_ = style;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(SystemItem item, Action action) {
    auto b = std::make_shared<BarButtonItem>();
    b->system_ = item;
    // Only the Done system item gets the Done style; every other system kind is Bordered.
    b->style_ = item == SystemItem::Done ? Style::Done : Style::Bordered;
    b->action_ = std::move(action);
    return b;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto b = std::make_shared<BarButtonItem>();
    b->custom_ = std::move(view);
    return b;
}

void BarButtonItem::tap() {
    if (!enabled_ || !action_) return;
    // Holding the item and a copy of the action lets the action replace the action or drop the
    // item's last owner while it runs.
    auto keep = shared_from_this();
    auto action = action_;
    action(*this);
}

}  // namespace ui
