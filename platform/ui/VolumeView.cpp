/*
 * Backs each volume view with a shared VolumeControl: a level stored in the process until
 * setSharedVolumeControl installs another. The view's slider writes the user's changes to the
 * control, and the control's observers push every level change back to the slider, whichever side
 * made it. The track and thumb artwork is drawn once into images that every volume slider reuses.
 */
#include "platform/ui/VolumeView.h"

#include <algorithm>

#include "platform/graphics/ImageContext.h"

namespace ui {

int VolumeControl::addObserver(Observer observer) {
    // Tokens start at 1 and only grow, so a removed token is never reused and observers run in the
    // order they were added.
    observers_[++next_] = std::move(observer);
    return next_;
}

void VolumeControl::removeObserver(int token) { observers_.erase(token); }

void VolumeControl::volumeDidChange(double level) {
    auto observers = observers_;  // an observer may remove itself
    for (auto& [_, o] : observers)
        if (o) o(level);
}

void StoredVolumeControl::setVolume(double level) {
    // A value equal to the current one after clamping notifies nobody: setVolume(1.4) at level 1.0
    // becomes 1.0 and returns.
    level = std::clamp(level, 0.0, 1.0);
    if (level == level_) return;
    level_ = level;
    volumeDidChange(level_);
}

namespace {
std::shared_ptr<VolumeControl>& installed() {
    static std::shared_ptr<VolumeControl> control;
    return control;
}
std::shared_ptr<VolumeControl>& stored() {
    // Made once and never replaced, so clearing the installed control brings back the level stored
    // before.
    static std::shared_ptr<VolumeControl> control = std::make_shared<StoredVolumeControl>();
    return control;
}

// Drawn at twice the points, so they stay sharp on a dense screen.
constexpr double kImageScale = 2.0;

// A bar with round ends filling the rectangle.
void addCapsule(graphics::ImageContext& ctx, const graphics::Rect& r) {
    // Expects a width of at least the height: two circles with the height as diameter sit at the
    // ends, joined by a rectangle between their centres; for 11 × 9 the circles span 0–9 and 2–11
    // and the rectangle 4.5–6.5.
    double d = r.height();
    ctx.addEllipseInRect(graphics::Rect(r.x(), r.y(), d, d));
    ctx.addEllipseInRect(graphics::Rect(r.maxX() - d, r.y(), d, d));
    ctx.addRect(graphics::Rect(r.x() + d / 2, r.y(), r.width() - d, d));
}

// An 11 × 9 groove: a dark rim, the fill, a light line along its top; its ends keep
// their shape when the slider stretches it.
std::shared_ptr<graphics::Image> trackImage(const graphics::Color& fill, const graphics::Color& shine) {
    graphics::ImageContext ctx({11, 9}, kImageScale);
    ctx.setFillColor(graphics::Color::gray(0.2, 0.6));
    addCapsule(ctx, graphics::Rect(0, 0, 11, 9));
    ctx.fillPath();
    ctx.setFillColor(fill);
    addCapsule(ctx, graphics::Rect(1, 1, 9, 7));
    ctx.fillPath();
    ctx.setFillColor(shine);
    ctx.fillRect(graphics::Rect(3, 2, 5, 1.5));
    return ctx.image()->stretchableImageWithLeftCapWidth(5);
}
}  // namespace

std::shared_ptr<VolumeControl> sharedVolumeControl() { return installed() ? installed() : stored(); }

void setSharedVolumeControl(std::shared_ptr<VolumeControl> control) { installed() = std::move(control); }

std::shared_ptr<graphics::Image> VolumeSlider::systemMinimumTrackImage() {
    // Built on the first call, then shared by every slider.
    static auto image = trackImage(graphics::Color::rgba(0.16, 0.42, 0.92), graphics::Color::rgba(0.5, 0.7, 1.0));
    return image;
}

std::shared_ptr<graphics::Image> VolumeSlider::systemMaximumTrackImage() {
    static auto image = trackImage(graphics::Color::gray(0.84), graphics::Color::gray(1.0));
    return image;
}

std::shared_ptr<graphics::Image> VolumeSlider::systemThumbImage() {
    static auto image = [] {
        graphics::ImageContext ctx({23, 23}, kImageScale);
        ctx.setFillColor(graphics::Color::gray(0, 0.25));  // a soft edge below
        ctx.fillEllipseInRect(graphics::Rect(1, 2, 21, 21));
        ctx.setFillColor(graphics::Color::gray(0.55));
        ctx.fillEllipseInRect(graphics::Rect(1, 1, 21, 21));
        ctx.setFillColor(graphics::Color::gray(0.97));
        ctx.fillEllipseInRect(graphics::Rect(1.75, 1.75, 19.5, 19.5));
        ctx.setFillColor(graphics::Color::whiteColor());
        ctx.fillEllipseInRect(graphics::Rect(4, 3, 15, 10));
        return ctx.image();
    }();
    return image;
}

VolumeSlider::VolumeSlider(const graphics::Rect& frame) : Slider(frame) {
    setMinimumTrackImage(systemMinimumTrackImage());
    setMaximumTrackImage(systemMaximumTrackImage());
    setThumbImage(systemThumbImage());
}

VolumeView::VolumeView(const graphics::Rect& frame) : View(frame), control_(sharedVolumeControl()) {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    slider_ = View::make<VolumeSlider>();
    slider_->setMinimumValue(0);
    slider_->setMaximumValue(1);
    slider_->setValue(control_->volume());
    slider_->setAutoresizingMask(FlexibleWidth);
    // Both callbacks capture weak pointers, so the control's observer list does not keep the
    // slider alive and the slider's target does not keep the control alive.
    std::weak_ptr<VolumeSlider> weakSlider = slider_;
    std::weak_ptr<VolumeControl> weakControl = control_;
    slider_->addTarget(ValueChanged, [weakControl](Control& c) {
        if (auto control = weakControl.lock()) control->setVolume(static_cast<Slider&>(c).value());
    });
    observer_ = control_->addObserver([weakSlider](double level) {
        if (auto s = weakSlider.lock()) s->setValue(level);
    });
    addSubview(slider_);
    // Called directly because the frame was set before the slider existed.
    layoutSubviews();
}

// The token lets the control drop this view's observer.
VolumeView::~VolumeView() { control_->removeObserver(observer_); }

void VolumeView::layoutSubviews() {
    // The slider keeps its own height, centred on the view (which may be thinner).
    graphics::Rect b = bounds();
    // E.g. a view 10 high has midY 5, so the slider's y is 5 − 11.5 = −6.5 and it spills past both
    // edges.
    slider_->setFrame(graphics::Rect(0, b.midY() - VolumeSlider::kHeight / 2, b.width(), VolumeSlider::kHeight));
}

}  // namespace ui
