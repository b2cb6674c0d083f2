/*
 * Keeps a process-wide stack of open animation blocks, each with its timing settings and a Group
 * that counts its pending layer animations. begin pushes a context, the setters change only the
 * innermost one, and propertyChanged turns each animatable change into a layer animation tied to
 * that context's group. commit pops the context and marks the group committed, and the group
 * reports once when it is committed and its count is zero.
 */
#include "platform/ui/ViewAnimation.h"

#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Layer.h"

namespace ui {

namespace {

// The animations of one committed block and what to tell when they have all ended.
struct Group {
    std::string id;
    int pending = 0;
    // Stays true until any of the group's animations stops without finishing; both callbacks
    // receive it.
    bool finished = true;
    bool committed = false;
    bool told = false;
    bool hasDelegate = false;
    std::weak_ptr<void> delegate;
    std::function<void(const std::string&, bool)> didStop;
    std::function<void(bool)> completion;

    // self is this group's shared pointer; the posted task holds it, so the group outlives its
    // stack entry and its animations.
    void tellIfDone(const std::shared_ptr<Group>& self) {
        if (!committed || pending > 0 || told) return;
        told = true;
        // Ended animations report from their own timer; a block that animated nothing
        // reports on the next turn of the run loop.
        foundation::RunLoop::main().post([self] { self->tell(); });
    }
    void tell() {
        // With a delegate set, didStop runs only while the delegate can still be locked; the
        // completion runs either way.
        if (didStop) {
            if (!hasDelegate) didStop(id, finished);
            else if (auto d = delegate.lock()) didStop(id, finished);
        }
        if (completion) completion(finished);
    }
};

struct Context {
    double duration = 0.2;
    double delay = 0;
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool allowUserInteraction = true;
    std::shared_ptr<Group> group;
};

std::vector<Context>& stack() {
    static std::vector<Context> s;
    return s;
}

bool gEnabled = true;

}  // namespace

void ViewAnimation::begin(const std::string& animationId) {
    Context c;
    // A nested block starts with the enclosing block's duration, delay, curve and touch setting,
    // but always gets a group of its own.
    if (!stack().empty()) {
        c = stack().back();
    }
    c.group = std::make_shared<Group>();
    c.group->id = animationId;
    if (stack().empty()) {
        c.duration = 0.2;
        c.delay = 0;
        c.curve = AnimationCurve::EaseInOut;
        c.allowUserInteraction = true;
    }
    stack().push_back(std::move(c));
}

void ViewAnimation::setDuration(double s) {
    if (!stack().empty()) stack().back().duration = s;
}
void ViewAnimation::setDelay(double s) {
    if (!stack().empty()) stack().back().delay = s;
}
void ViewAnimation::setCurve(AnimationCurve c) {
    if (!stack().empty()) stack().back().curve = c;
}

void ViewAnimation::setDelegate(std::weak_ptr<void> delegate,
                                std::function<void(const std::string&, bool)> didStop) {
    if (stack().empty()) return;
    auto& g = *stack().back().group;
    g.hasDelegate = true;
    g.delegate = std::move(delegate);
    g.didStop = std::move(didStop);
}

void ViewAnimation::commit() {
    if (stack().empty()) return;
    auto group = stack().back().group;
    stack().pop_back();
    group->committed = true;
    group->tellIfDone(group);
}

void ViewAnimation::animate(double duration, const std::function<void()>& animations,
                            std::function<void(bool)> completion) {
    animate(duration, 0, AnimationOptions{}, animations, std::move(completion));
}

void ViewAnimation::animate(double duration, double delay, AnimationOptions options,
                            const std::function<void()>& animations, std::function<void(bool)> completion) {
    begin();
    // begin() just pushed this context, so back() is the new block; the options replace the
    // inherited settings, and AnimationOptions defaults to blocking touches, unlike begin.
    auto& c = stack().back();
    c.duration = duration;
    c.delay = delay;
    c.curve = options.curve;
    c.allowUserInteraction = options.allowUserInteraction;
    c.group->completion = std::move(completion);
    if (animations) animations();
    commit();
}

void ViewAnimation::setAnimationsEnabled(bool e) { gEnabled = e; }
bool ViewAnimation::areAnimationsEnabled() { return gEnabled; }
bool ViewAnimation::isRecording() { return !stack().empty(); }

void ViewAnimation::propertyChanged(Layer& layer, const std::string& keyPath, const AnimatableValue& from) {
    if (stack().empty() || !gEnabled) return;
    const Context& c = stack().back();
    AnimatableValue to = layer.modelValue(keyPath);
    // Skips an unchanged value unless the duration is zero or an animation already runs on this
    // key; e.g. alpha set from 1 to 1 in a 0.3 s block with no alpha animation adds nothing and
    // leaves pending unchanged.
    if (from == to && c.duration > 0 && layer.animationForKey(keyPath) == std::nullopt) return;
    BasicAnimation a;
    a.keyPath = keyPath;
    a.fromValue = from;
    a.toValue = to;
    a.duration = c.duration;
    a.curve = c.curve;
    a.fillsBackwards = true;  // during a delay the view is drawn where it was
    a.blocksUserInteraction = !c.allowUserInteraction;
    // Starts on the layer's clock after the block's delay: with a delay of 0.5 at local time 10 it
    // begins at 10.5.
    a.beginTime = layer.localTime() + c.delay;
    auto group = c.group;
    ++group->pending;
    a.didStop = [group](bool finished) {
        if (!finished) group->finished = false;
        --group->pending;
        group->tellIfDone(group);
    };
    layer.addAnimation(std::move(a), keyPath);
}

}  // namespace ui
