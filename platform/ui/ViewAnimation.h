#pragma once
// View animations, in the begin-and-commit form and the block form. Model values change at
// once; each animated change adds a layer animation from the value as drawn to the new
// one, and the end callback or completion runs when all of them have ended, on the main
// run loop's clock. Blocks nest: an inner block starts with the outer one's settings.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Animation.h"

namespace ui {

class Layer;

struct AnimationOptions {
    AnimationCurve curve = AnimationCurve::EaseInOut;
    bool allowUserInteraction = false;
};

class ViewAnimation {
public:
    // Begin-and-commit form. The defaults: 0.2 s, ease-in-out, no delay, touches allowed.
    static void begin(const std::string& animationId = "");
    static void setDuration(double seconds);
    static void setDelay(double seconds);
    static void setCurve(AnimationCurve curve);
    // The delegate is not owned: the end callback runs only while it is alive. The
    // callback gets the animation id and whether every animation ran to its end.
    static void setDelegate(std::weak_ptr<void> delegate,
                            std::function<void(const std::string& animationId, bool finished)> didStop);
    static void commit();

    // Block form.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, double delay, AnimationOptions options,
                        const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});

    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    // True between begin and commit (or inside a block).
    static bool isRecording();

    // Called by views when an animatable property has changed: adds the animation from
    // the old presentation value when a block is open.
    static void propertyChanged(Layer& layer, const std::string& keyPath, const AnimatableValue& from);
};

}  // namespace ui
