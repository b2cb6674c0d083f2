/*
 * Implements a layer's geometry, its sublayer tree, a per-layer timeline (begin time, speed, time
 * offset) and basic animations. Running animations are held in insertion order, and
 * presentationValue and presentationAt lay each active one over the model values, later ones
 * winning. Each running animation has a timer set by scheduleEnd for the media time at which its
 * local end falls. Changing a layer's timing or parent calls retimeAnimations, which reschedules
 * that whole subtree. FrameTime pins media time so that every layer drawn in one frame reads the
 * same instant.
 */
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

using graphics::Point;
using graphics::Rect;

std::shared_ptr<Layer> Layer::create() { return std::make_shared<Layer>(); }

Layer::Layer() = default;

// Invalidating the timers keeps a destroyed layer's end checks from firing.
Layer::~Layer() {
    for (auto& r : animations_)
        if (r.timer) r.timer->invalidate();
}

namespace {
// The pinned time of the frame being drawn, when one is.
std::optional<double> gFrameTime;
}  // namespace

double Layer::mediaTime() { return gFrameTime ? *gFrameTime : foundation::RunLoop::main().now(); }

Layer::FrameTime::FrameTime() : FrameTime(foundation::RunLoop::main().now()) {}

// Only the outermost scope sets and clears the pin; a nested FrameTime, even with another time,
// leaves the outer instant in force.
Layer::FrameTime::FrameTime(double at) : outer_(!gFrameTime) {
    if (outer_) gFrameTime = at;
}

Layer::FrameTime::~FrameTime() {
    if (outer_) gFrameTime.reset();
}

std::optional<AffineTransform> AffineTransform::inverted() const {
    // Inverts the 2×2 part, then maps the translation back through it. Scale 2 with tx 10 gives
    // scale 0.5 and tx −5. A near-zero determinant has no inverse.
    double det = a * d - b * c;
    if (std::abs(det) < 1e-12) return std::nullopt;
    AffineTransform i{d / det, -b / det, -c / det, a / det, 0, 0};
    i.tx = -(i.a * tx + i.c * ty);
    i.ty = -(i.b * tx + i.d * ty);
    return i;
}

namespace {

// The rectangle that encloses a layer's bounds as placed in its superlayer.
Rect frameOf(Point position, graphics::Size size, Point anchor, const AffineTransform& t) {
    // Corner offsets from the position: anchor 0.5 and width 100 give left = −50.
    double left = -anchor.x * size.width, top = -anchor.y * size.height;
    if (t.isIdentity()) return {position.x + left, position.y + top, size.width, size.height};
    // With a transform, the four transformed corners are enclosed; a 100×100 layer turned 45°
    // gives a frame about 141 wide.
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (double u : {left, left + size.width})
        for (double v : {top, top + size.height}) {
            Point q = t.apply({u, v});
            minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
            minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
        }
    return {position.x + minX, position.y + minY, maxX - minX, maxY - minY};
}

}  // namespace

Rect Layer::frame() const { return frameOf(position_, bounds_.size, anchor_, transform_); }

void Layer::setFrame(const Rect& f) {
    const AffineTransform& t = transform_;
    if (t.isIdentity()) {
        bounds_.size = f.size;
        position_ = {f.x() + anchor_.x * f.width(), f.y() + anchor_.y * f.height()};
        return;
    }
    // Only a pure scale lets the size be recovered: a = 2 with frame width 200 gives bounds width
    // 100. Any other transform keeps the size and only moves the layer.
    if (t.b == 0 && t.c == 0 && t.a != 0 && t.d != 0)
        bounds_.size = {f.width() / std::abs(t.a), f.height() / std::abs(t.d)};
    // The position then shifts by the gap between the wanted origin and the current one.
    Rect now = frame();
    position_ = {position_.x + f.x() - now.x(), position_.y + f.y() - now.y()};
}

Point Layer::convertFromSuperlayer(Point p) const {
    if (transform_.isIdentity()) {
        Rect f = frame();
        return {p.x - f.x() + bounds_.x(), p.y - f.y() + bounds_.y()};
    }
    auto inverse = transform_.inverted();
    // A transform with no inverse maps every point to NaN.
    if (!inverse) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    // Undoes the transform about the position, then shifts from anchor-relative coordinates into
    // the bounds' own coordinates; convertToSuperlayer runs the same steps in reverse.
    Point local = inverse->apply({p.x - position_.x, p.y - position_.y});
    return {local.x + anchor_.x * bounds_.width() + bounds_.x(), local.y + anchor_.y * bounds_.height() + bounds_.y()};
}

Point Layer::convertToSuperlayer(Point p) const {
    if (transform_.isIdentity()) {
        Rect f = frame();
        return {p.x - bounds_.x() + f.x(), p.y - bounds_.y() + f.y()};
    }
    Point local =
        transform_.apply({p.x - bounds_.x() - anchor_.x * bounds_.width(), p.y - bounds_.y() - anchor_.y * bounds_.height()});
    return {local.x + position_.x, local.y + position_.y};
}

Rect Layer::presentationFrame() const {
    // Uses the animated position and size, but the model anchor and transform.
    return frameOf(presentationPosition(), presentationBounds().size, anchor_, transform_);
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    // keep holds its own reference, since layer may refer into the old parent's list that
    // removeFromSuperlayer erases from.
    if (!layer || layer.get() == this) return;
    auto keep = layer;
    layer->removeFromSuperlayer();
    // An index past the end appends; when re-added to the same parent, the index counts after its
    // removal.
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->superlayer_ = weak_from_this();
    // A new parent changes this layer's inherited timing, so its end timers and its sublayers' are
    // rescheduled.
    layer->retimeAnimations();
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& subs = parent->sublayers_;
    auto it = std::find_if(subs.begin(), subs.end(), [this](const auto& l) { return l.get() == this; });
    if (it != subs.end()) subs.erase(it);
    retimeAnimations();
}

void Layer::removeSublayersIf(const std::function<bool(const Layer&)>& leaves) {
    // gone keeps the removed layers alive until their parent link is cleared and their timers are
    // rescheduled.
    std::vector<std::shared_ptr<Layer>> gone;
    std::erase_if(sublayers_, [&](const std::shared_ptr<Layer>& l) {
        if (!leaves(*l)) return false;
        gone.push_back(l);
        return true;
    });
    for (auto& l : gone) {
        l->superlayer_.reset();
        l->retimeAnimations();
    }
}

void Layer::setSpeed(double s) {
    speed_ = s;
    retimeAnimations();
}

void Layer::setTimeOffset(double t) {
    timeOffset_ = t;
    retimeAnimations();
}

void Layer::setBeginTime(double t) {
    beginTime_ = t;
    retimeAnimations();
}

// Walks from the other layer up to the root, undoing each layer's offset, speed and begin time to
// reach media time, then maps down to this layer. A root with speed 2, offset 0 and begin 1 turns
// local 4 into media 3. A stopped layer on the way makes its local time meaningless, so the
// current time is used.
double Layer::convertTime(double t, const Layer* from) const {
    if (from) {
        // From the other layer's local time back to media time.
        for (const Layer* l = from; l; l = l->superlayer_.lock().get()) {
            if (l->speed_ == 0) return fromMediaTime(mediaTime());
            t = (t - l->timeOffset_) / l->speed_ + l->beginTime_;
        }
    }
    return fromMediaTime(t);
}

double Layer::fromMediaTime(double t) const {
    auto parent = superlayer_.lock();
    return localTimeFrom(parent ? parent->fromMediaTime(t) : t);
}

double Layer::effectiveSpeed() const {
    double s = 1;
    // A zero speed anywhere up the chain freezes this layer.
    for (const Layer* l = this; l; l = l->superlayer_.lock().get()) s *= l->speed_;
    return s;
}

// An unknown key path answers an empty value, and a missing background answers clear.
AnimatableValue Layer::modelValue(const std::string& keyPath) const {
    if (keyPath == "position") return AnimatableValue::point(position_);
    if (keyPath == "position.x") return AnimatableValue::number(position_.x);
    if (keyPath == "position.y") return AnimatableValue::number(position_.y);
    if (keyPath == "bounds") return AnimatableValue::rect(bounds_);
    if (keyPath == "opacity") return AnimatableValue::number(opacity_);
    if (keyPath == "backgroundColor")
        return AnimatableValue::color(background_.value_or(graphics::Color::clearColor()));
    if (keyPath == "shadowOpacity") return AnimatableValue::number(shadowOpacity_);
    if (keyPath == "cornerRadius") return AnimatableValue::number(cornerRadius_);
    return {};
}

double Layer::endLocalTime(const Running& r) const {
    const auto& a = r.animation;
    // An infinite repeat never ends, and a count below 1 counts as one pass: begin 2, duration
    // 0.5, repeat 3 ends at 3.5.
    if (std::isinf(a.repeatCount)) return std::numeric_limits<double>::infinity();
    return a.beginTime + a.duration * std::max(1.0, a.repeatCount);
}

AnimatableValue Layer::valueOf(const Running& r, double local, bool& active) const {
    const auto& a = r.animation;
    active = false;
    // Before its begin, an animation shows only when it fills backwards; after its end, it holds
    // toValue only when not removed on completion.
    if (local < a.beginTime) {
        if (!a.fillsBackwards) return {};
        active = true;
        return a.fromValue;
    }
    if (r.ended || local >= endLocalTime(r)) {
        if (a.removedOnCompletion) return {};
        active = true;
        return a.toValue;
    }
    active = true;
    if (a.duration <= 0) return a.toValue;
    // Progress restarts with each repeat: begin 2, duration 0.5, local 2.8 gives 0.3 / 0.5 = 0.6.
    double p = std::fmod(local - a.beginTime, a.duration) / a.duration;
    return AnimatableValue::interpolate(a.fromValue, a.toValue, easedProgress(a.curve, p));
}

AnimatableValue Layer::presentationValue(const std::string& keyPath) const {
    AnimatableValue value = modelValue(keyPath);
    if (animations_.empty()) return value;
    double local = localTime();
    for (const auto& r : animations_) {
        bool active = false;
        const std::string& kp = r.animation.keyPath;
        // Animations of position.x or position.y patch one component of a composite position.
        if (kp != keyPath && !(keyPath == "position" && (kp == "position.x" || kp == "position.y")))
            continue;
        AnimatableValue v = valueOf(r, local, active);
        if (!active) continue;
        if (kp == keyPath) value = v;
        else if (kp == "position.x") value.v[0] = v.v[0];
        else value.v[1] = v.v[0];
    }
    return value;
}

Layer::Target Layer::targetOf(const std::string& keyPath) {
    if (keyPath == "position") return Target::Position;
    if (keyPath == "position.x") return Target::PositionX;
    if (keyPath == "position.y") return Target::PositionY;
    if (keyPath == "bounds") return Target::Bounds;
    if (keyPath == "opacity") return Target::Opacity;
    if (keyPath == "backgroundColor") return Target::Background;
    if (keyPath == "shadowOpacity") return Target::ShadowOpacity;
    if (keyPath == "cornerRadius") return Target::CornerRadius;
    return Target::None;
}

Layer::Presentation Layer::presentationAt(double local) const {
    // Targets were resolved when each animation was added, so no key path is compared per frame.
    Presentation p{position_, bounds_, opacity_, background_.value_or(graphics::Color::clearColor()), cornerRadius_,
                   shadowOpacity_};
    // In the order they were added, so that the newest running one wins, as for
    // presentationValue.
    for (const auto& r : animations_) {
        if (r.target == Target::None) continue;
        bool active = false;
        AnimatableValue v = valueOf(r, local, active);
        if (!active) continue;
        switch (r.target) {
            case Target::Position: p.position = v.asPoint(); break;
            case Target::PositionX: p.position.x = v.v[0]; break;
            case Target::PositionY: p.position.y = v.v[0]; break;
            case Target::Bounds: p.bounds = v.asRect(); break;
            case Target::Opacity: p.opacity = v.asNumber(); break;
            case Target::Background: p.backgroundColor = v.asColor(); break;
            case Target::ShadowOpacity: p.shadowOpacity = v.asNumber(); break;
            case Target::CornerRadius: p.cornerRadius = v.asNumber(); break;
            case Target::None: break;
        }
    }
    return p;
}

void Layer::addAnimation(BasicAnimation animation, const std::string& key) {
    // An empty key gets a generated one that no earlier animation on this layer has used.
    std::string k = key.empty() ? "animation-" + std::to_string(++nextKey_) : key;
    // A missing from value is taken from what the layer shows now, so a new animation starts where
    // the previous one left off. A missing to value is taken from the model.
    if (animation.fromValue.isEmpty()) animation.fromValue = presentationValue(animation.keyPath);
    if (animation.toValue.isEmpty()) animation.toValue = modelValue(animation.keyPath);
    // A begin time of 0 means now in this layer's local time.
    if (animation.beginTime == 0) animation.beginTime = localTime();
    // An animation under the same key is replaced; its didStop is posted with false.
    removeAnimation(k);
    Running r;
    r.key = k;
    r.animation = std::move(animation);
    r.target = targetOf(r.animation.keyPath);
    // The serial names this run across erasures, for timers that outlive its place in the vector.
    r.serial = ++nextSerial_;
    animations_.push_back(std::move(r));
    scheduleEnd(animations_.back());
}

std::optional<BasicAnimation> Layer::animationForKey(const std::string& key) const {
    for (const auto& r : animations_)
        if (r.key == key) return r.animation;
    return std::nullopt;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& r : animations_) keys.push_back(r.key);
    return keys;
}

void Layer::removeAnimation(const std::string& key) {
    // Stops only the first match; keys stay unique because addAnimation removes before adding.
    for (const auto& r : animations_)
        if (r.key == key) {
            stop(r.serial, false);
            return;
        }
}

void Layer::removeAllAnimations() {
    // The serials are copied first, since stop erases from the list being walked.
    std::vector<unsigned long> serials;
    for (const auto& r : animations_) serials.push_back(r.serial);
    for (auto s : serials) stop(s, false);
}

bool Layer::hasInteractionBlockingAnimation() const {
    double local = localTime();
    for (const auto& r : animations_)
        if (r.animation.blocksUserInteraction && !r.ended && local < endLocalTime(r)) return true;
    return false;
}

void Layer::scheduleEnd(Running& r) {
    if (r.timer) r.timer->invalidate();
    r.timer.reset();
    if (r.ended) return;
    double end = endLocalTime(r);
    if (std::isinf(end)) return;
    double local = localTime();
    double speed = effectiveSpeed();
    double delay;
    // The delay is in media seconds: end 5, local 3 and effective speed 2 fire after 1 second. An
    // end already passed fires at once.
    if (local >= end) delay = 0;
    else if (speed <= 0) return;  // time stands still: no end until the layer moves again
    else delay = (end - local) / speed;
    std::weak_ptr<Layer> weak = weak_from_this();
    unsigned long serial = r.serial;
    // weak_from_this is empty for a layer not owned by a shared_ptr.
    if (weak.expired()) return;  // a layer not held by a shared_ptr cannot be timed
    // The timer holds only a weak pointer and the serial, so a destroyed layer or a replaced
    // animation makes it do nothing.
    r.timer = foundation::Timer::scheduled(delay, false, [weak, serial](foundation::Timer&) {
        if (auto self = weak.lock()) self->checkEnd(serial);
    });
}

void Layer::checkEnd(unsigned long serial) {
    for (auto& r : animations_) {
        if (r.serial != serial) continue;
        r.timer.reset();
        // The tolerance absorbs a timer firing a hair early; a timing change that pushed the end
        // later leads to rescheduling.
        if (localTime() >= endLocalTime(r) - 1e-9) stop(serial, true);
        else scheduleEnd(r);
        return;
    }
}

void Layer::retimeAnimations() {
    for (auto& r : animations_) scheduleEnd(r);
    for (auto& s : sublayers_) s->retimeAnimations();
}

void Layer::stop(unsigned long serial, bool finished) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const Running& r) { return r.serial == serial; });
    // A finish reported for an animation already ended is ignored, so didStop runs once.
    if (it == animations_.end() || (it->ended && finished)) return;
    if (it->timer) it->timer->invalidate();
    // didStop is moved out before any erase, because the erase destroys the record and the
    // callback may change animations_.
    auto didStop = std::move(it->animation.didStop);
    it->animation.didStop = nullptr;
    // A finished animation that is not removed on completion stays as ended, so that it keeps
    // showing toValue.
    if (finished && !it->animation.removedOnCompletion) {
        it->ended = true;
        it->timer.reset();
    } else {
        animations_.erase(it);
    }
    if (!didStop) return;
    // A finish reports at once; a removal is posted, so its caller is not re-entered.
    if (finished) didStop(true);
    else foundation::RunLoop::main().post([didStop] { didStop(false); });
}

}  // namespace ui
