/*
 * Builds and lays out the bar's subviews from its item stack. Every change to the stack (setItems,
 * push, pop), and every change reported by an observed item, ends in rebuild. rebuild discards the
 * previous title, left, right and back views and makes fresh ones for the top item. It then
 * registers a change handler on the top and back items only; each mutator has already cleared the
 * handlers on all old items. layoutSubviews places the back or left view at the left edge and the
 * right view at the right edge, then fits the title into the room left between them.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/graphics/NamedImages.h"
#include "platform/ui/BarButtonItem.h"

namespace ui {

using graphics::Color;
using graphics::Rect;

namespace {
// Default style has its own colour. Both black styles share a dark grey: opaque for Black, half
// alpha for BlackTranslucent.
Color barColor(BarStyle s) {
    return s == BarStyle::Default ? Color::rgba(0.427, 0.518, 0.635) : Color::gray(0.07, s == BarStyle::BlackTranslucent ? 0.5 : 1);
}
}  // namespace

// An empty frame falls back to a bar 320 wide and kHeight tall, which stretches with its
// superview's width.
NavigationBar::NavigationBar(const Rect& frame) : View(frame.isEmpty() ? Rect(0, 0, 320, kHeight) : frame) {
    setBackgroundColor(barColor(style_));
    setAutoresizingMask(FlexibleWidth);
}

NavigationBar::~NavigationBar() {
    // Items can outlive the bar, so their handlers are cleared and none keeps a callback aimed at
    // it.
    for (auto& i : items_) i->setObserver({});
}

void NavigationBar::setBarStyle(BarStyle s) {
    style_ = s;
    // Only BlackTranslucent turns translucency on; any other style turns it off, undoing an
    // earlier setTranslucent(true). The rebuild is needed because the title label's colour depends
    // on the style.
    translucent_ = s == BarStyle::BlackTranslucent;
    setBackgroundColor(barColor(s));
    rebuild();
}

std::string NavigationBar::titleForSystemItem(int systemItem) {
    using S = BarButtonItem::SystemItem;
    // Any other code gives an empty title, which viewForItem takes as having no word and then
    // looks for a picture instead.
    switch (static_cast<S>(systemItem)) {
        case S::Done: return "完了";
        case S::Cancel: return "キャンセル";
        case S::Edit: return "編集";
        case S::Save: return "保存";
        default: return {};
    }
}

std::string NavigationBar::imageForSystemItem(int systemItem) {
    using S = BarButtonItem::SystemItem;
    // An empty name means the system item has no picture, and viewForItem then sets no image.
    switch (static_cast<S>(systemItem)) {
        case S::Add: return "bar-add.png";
        case S::Compose: return "bar-compose.png";
        case S::Reply: return "bar-reply.png";
        case S::Action: return "bar-action.png";
        case S::Organize: return "bar-organize.png";
        case S::Bookmarks: return "bar-bookmarks.png";
        case S::Search: return "bar-search.png";
        case S::Refresh: return "bar-refresh.png";
        case S::Stop: return "bar-stop.png";
        case S::Camera: return "bar-camera.png";
        case S::Trash: return "bar-trash.png";
        case S::Play: return "bar-play.png";
        case S::Pause: return "bar-pause.png";
        case S::Rewind: return "bar-rewind.png";
        case S::FastForward: return "bar-fastforward.png";
        default: return {};
    }
}

std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item, bool bordered) {
    if (!item) return nullptr;
    // A custom view is returned as it is: no styling, no frame, no tap target, and it is not
    // passed to setView.
    if (item->customView()) return item->customView();
    auto b = Button::withType(Button::Type::Custom);
    std::string title = item->title();
    // An explicit title wins over the system item's word.
    if (title.empty() && item->systemItem() != BarButtonItem::SystemItem::None)
        title = titleForSystemItem(static_cast<int>(item->systemItem()));
    if (!title.empty()) b->setTitle(title);
    // A bar draws an item's image as a white glyph through the image's ink; a system item
    // without a word draws its picture (it was a blank button).
    std::string image = item->imageName();
    // A picture is looked up only for a system item with neither an image name nor a title, so a
    // system item with a word shows just the word.
    if (image.empty() && title.empty() && item->systemItem() != BarButtonItem::SystemItem::None)
        image = imageForSystemItem(static_cast<int>(item->systemItem()));
    if (!image.empty()) {
        auto ink = graphics::imageNamed(image);
        // A name with no image behind it still sets the name, with a null image.
        b->setImage(ink ? graphics::imageFilledThroughMask(*ink, Color::whiteColor()) : nullptr, image);
    }
    b->setTitleColor(Color::whiteColor());
    // Drawn with the font it is measured with below.
    b->titleLabel()->setFont(graphics::Font::boldSystemFontOfSize(12));
    // Plain items get no background, and neither does any item when bordered is false.
    if (bordered && item->style() != BarButtonItem::Style::Plain)
        b->setBackgroundColor(item->style() == BarButtonItem::Style::Done ? Color::rgba(0.2, 0.4, 0.8) : Color::gray(1, 0.15));
    else
        b->setBackgroundColor(std::nullopt);
    b->setEnabled(item->isEnabled());
    // The width is the item's own positive width; otherwise the measured title plus 20, with a
    // floor of 50 (a 22-wide word gives 50, a 60-wide word gives 80); otherwise 40 for a button
    // with no title.
    double width = item->width() > 0 ? item->width()
                 : !title.empty() ? std::max(50.0, graphics::TextMeasurer::sizeOfLine(title, graphics::Font::boldSystemFontOfSize(12)).width + 20)
                                  : 40;
    b->setFrame(Rect(0, 0, width, 30));
    b->setTag(item->tag());
    item->setView(b);
    // Held weakly so the button's tap closure does not own the item. A tap after the item is gone
    // does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    b->addTarget(TouchUpInside, [weak](Control&) {
        if (auto i = weak.lock()) i->tap();
    });
    return b;
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items) {
    // Handlers are cleared on every old item before the list is replaced, and rebuild registers
    // them again on the new top and back items.
    for (auto& i : items_) i->setObserver({});
    items_ = std::move(items);
    rebuild();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item) {
    if (!item) return;
    for (auto& i : items_) i->setObserver({});
    items_.push_back(std::move(item));
    rebuild();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem() {
    // Popping an empty bar changes nothing and returns null.
    if (items_.empty()) return nullptr;
    for (auto& i : items_) i->setObserver({});
    auto top = items_.back();
    items_.pop_back();
    rebuild();
    return top;
}

void NavigationBar::observe() {
    std::weak_ptr<View> weak = weak_from_this();
    // The handler holds the bar weakly, so an item keeps no bar alive. Any reported change to the
    // top or back item rebuilds the whole bar.
    auto handler = [weak] {
        if (auto self = std::static_pointer_cast<NavigationBar>(weak.lock())) self->rebuild();
    };
    if (auto t = topItem()) t->setObserver(handler);
    if (auto b = backItem()) b->setObserver(handler);
}

void NavigationBar::rebuild() {
    for (auto* v : {&titleView_, &leftView_, &rightView_}) {
        // Only views still in this bar are removed, so an item's own title or custom view that has
        // since moved to another view stays there.
        if (*v && (*v)->superview().get() == this) (*v)->removeFromSuperview();
        v->reset();
    }
    // The bar always makes the back button itself, so it is always thrown away.
    if (backButton_) backButton_->removeFromSuperview();
    backButton_.reset();
    auto top = topItem();
    if (top) {
        if (top->titleView()) {
            titleView_ = top->titleView();
        } else {
            auto label = std::make_shared<Label>();
            label->setText(top->title());
            label->setFont(graphics::Font::boldSystemFontOfSize(20));
            // Default style gets a white title; the black styles get a light grey.
            label->setTextColor(style_ == BarStyle::Default ? Color::whiteColor() : Color::gray(0.9));
            label->setBackgroundColor(Color::clearColor());
            label->setTextAlignment(TextAlignment::Center);
            label->setShadowColor(Color::gray(0, 0.5));
            titleView_ = label;
        }
        addSubview(titleView_);
        if (top->leftBarButtonItem()) {
            leftView_ = viewForItem(top->leftBarButtonItem(), true);
        } else if (auto back = backItem(); back && !top->hidesBackButton()) {
            backButton_ = Button::withType(Button::Type::Custom);
            // The title comes from the back item's backBarButtonItem title, then the back item's
            // own title, then kDefaultBackTitle, in that order.
            std::string title = back->backBarButtonItem() && !back->backBarButtonItem()->title().empty()
                                    ? back->backBarButtonItem()->title()
                                    : !back->title().empty() ? back->title() : kDefaultBackTitle;
            backButton_->setTitle(title);
            backButton_->setTitleColor(Color::whiteColor());
            backButton_->titleLabel()->setFont(graphics::Font::boldSystemFontOfSize(12));
            backButton_->setBackgroundColor(Color::gray(1, 0.15));
            // The width is the measured title plus 26, kept between 50 and 160: a 100-wide title
            // gives 126, and a 150-wide title gives 160.
            double w = std::min(160.0, graphics::TextMeasurer::sizeOfLine(title, graphics::Font::boldSystemFontOfSize(12)).width + 26);
            backButton_->setFrame(Rect(0, 0, std::max(50.0, w), 30));
            std::weak_ptr<View> weak = weak_from_this();
            backButton_->addTarget(TouchUpInside, [weak](Control&) {
                if (auto self = std::static_pointer_cast<NavigationBar>(weak.lock())) self->tapBackButton();
            });
            addSubview(backButton_);
        }
        // The back button and the left view exclude each other, so at most one fills the left
        // slot.
        if (leftView_) addSubview(leftView_);
        if (top->rightBarButtonItem()) {
            rightView_ = viewForItem(top->rightBarButtonItem(), true);
            addSubview(rightView_);
        }
    }
    // observe must follow the item change so that the new top and back items report to the bar.
    // Layout runs at once so the fresh views have frames before the next draw.
    observe();
    setNeedsLayout();
    layoutIfNeeded();
    setNeedsDisplay();
}

void NavigationBar::tapBackButton() {
    auto top = topItem();
    if (!top || !backItem()) return;
    // Held so the bar outlives whatever the delegate or the pop handler releases during the call;
    // a pop rebuilds the bar.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock(); d && !d->navigationBarShouldPopItem(*this, *top)) return;
    if (popHandler_) {
        // Copied before the call so that reassigning popHandler_ inside the handler cannot destroy
        // the function while it runs.
        auto h = popHandler_;
        h();
    } else {
        popNavigationItem();
    }
}

void NavigationBar::layoutSubviews() {
    Rect b = bounds();
    // left and right are the running edges: each placed view moves its edge inward by its width
    // plus a gap of 5.
    double left = 5, right = b.width() - 5;
    auto place = [&](const std::shared_ptr<View>& v, bool atLeft) {
        if (!v) return;
        Rect f = v->frame();
        double y = (b.height() - f.height()) / 2;
        if (atLeft) {
            v->setFrame(Rect(left, y, f.width(), f.height()));
            left += f.width() + 5;
        } else {
            v->setFrame(Rect(right - f.width(), y, f.width(), f.height()));
            right -= f.width() + 5;
        }
    };
    place(backButton_ ? std::static_pointer_cast<View>(backButton_) : leftView_, true);
    place(rightView_, false);
    if (titleView_) {
        if (titleLabel()) {
            // Centred in the bar, narrowed to the room the buttons leave.
            double side = std::max(left, b.width() - right);
            titleView_->setFrame(Rect(side, 0, std::max(0.0, b.width() - 2 * side), b.height()));
        } else {
            // Centred at its own size as far as the buttons allow; narrowed to the room
            // between them when it is wider.
            Rect f = titleView_->frame();
            // Example: a 200-wide view between left 70 and right 260 narrows to 190, and its
            // centred x of 65 is clamped up to 70. The max keeps the clamp's upper bound from
            // dropping below its lower bound when there is no room.
            double width = std::min(f.width(), std::max(0.0, right - left));
            double x = std::clamp((b.width() - width) / 2, left, std::max(left, right - width));
            titleView_->setFrame(Rect(x, (b.height() - f.height()) / 2, width, f.height()));
        }
    }
}

void NavigationBar::drawRect(graphics::DrawingContext& ctx, const Rect& r) {
    // A tint colour, when set, replaces the style's colour for the fill.
    ctx.setFillColor(tint_ ? *tint_ : barColor(style_));
    ctx.fillRect(r);
    ctx.setStrokeColor(Color::gray(0.2));
    ctx.strokeLine({r.x(), r.maxY() - 0.5}, {r.maxX(), r.maxY() - 0.5});
}

}  // namespace ui
