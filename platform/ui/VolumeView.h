#pragma once
// The volume view: a slider over the program's sound output level (0 to 1), dressed in
// the system's volume-slider look. The level sits behind a small interface that a player
// implements over its own output; until one is installed, a level kept in the process
// stands in, and a player that starts takes it up.

#include <functional>
#include <map>
#include <memory>

#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

namespace ui {

class VolumeControl {
public:
    virtual ~VolumeControl() = default;
    virtual double volume() const = 0;
    // Clamped to 0..1 by the callers here.
    virtual void setVolume(double level) = 0;

    // Told the new level whenever it changes, from a view or from the control's own side.
    using Observer = std::function<void(double level)>;
    int addObserver(Observer observer);
    void removeObserver(int token);

protected:
    // Implementations call this after their level changed.
    void volumeDidChange(double level);

private:
    std::map<int, Observer> observers_;
    int next_ = 0;
};

// A level held in memory: the stand-in until a player installs its own control.
class StoredVolumeControl : public VolumeControl {
public:
    explicit StoredVolumeControl(double level = 1.0) : level_(level) {}
    double volume() const override { return level_; }
    void setVolume(double level) override;

private:
    double level_;
};

// The control that new volume views use (main thread only).
std::shared_ptr<VolumeControl> sharedVolumeControl();
// Null puts the stored level back.
void setSharedVolumeControl(std::shared_ptr<VolumeControl> control);

// The slider inside a volume view.
class VolumeSlider : public Slider {
public:
    explicit VolumeSlider(const graphics::Rect& frame = {});
    // The system look: a blue filled track, a light grey empty one, a white round thumb.
    static std::shared_ptr<graphics::Image> systemMinimumTrackImage();
    static std::shared_ptr<graphics::Image> systemMaximumTrackImage();
    static std::shared_ptr<graphics::Image> systemThumbImage();
    static constexpr double kHeight = 23;
};

class VolumeView : public View {
public:
    // Bound to the shared control as it is now.
    explicit VolumeView(const graphics::Rect& frame = {});
    ~VolumeView() override;
    VolumeSlider& volumeSlider() const { return *slider_; }
    const std::shared_ptr<VolumeControl>& volumeControl() const { return control_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<VolumeSlider> slider_;
    std::shared_ptr<VolumeControl> control_;
    int observer_ = -1;
};

}  // namespace ui
