#pragma once
// A button of a toolbar or a navigation bar: a title, an image, a system kind, or a
// custom view; its action runs when it is tapped.

#include <functional>
#include <memory>
#include <string>

namespace ui {

class View;

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    enum class Style { Plain = 0, Bordered = 1, Done = 2 };
    enum class SystemItem { None = -1, Done = 0, Cancel = 1, Edit = 2, Save = 3, Add = 4, FlexibleSpace = 5,
                            FixedSpace = 6, Compose = 7, Reply = 8, Action = 9, Organize = 10, Bookmarks = 11,
                            Search = 12, Refresh = 13, Stop = 14, Camera = 15, Trash = 16, Play = 17,
                            Pause = 18, Rewind = 19, FastForward = 20 };
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> withTitle(const std::string& title, Style style, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(const std::string& imageName, Style style, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(SystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(std::shared_ptr<View> view);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    const std::string& imageName() const { return image_; }
    void setImageName(const std::string& n) { image_ = n; }
    Style style() const { return style_; }
    void setStyle(Style s) { style_ = s; }
    SystemItem systemItem() const { return system_; }
    const std::shared_ptr<View>& customView() const { return custom_; }
    // The view that shows the item in a bar now (its custom view, or the button the bar
    // made for it); null while no bar shows it. Popovers are anchored at it.
    std::shared_ptr<View> view() const { return custom_ ? custom_ : shown_.lock(); }
    void setView(const std::shared_ptr<View>& v) { shown_ = v; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    double width() const { return width_; }
    void setWidth(double w) { width_ = w; }
    void setAction(Action a) { action_ = std::move(a); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // A tap: runs the action when the item is enabled.
    void tap();

private:
    std::string title_;
    std::string image_;
    Style style_ = Style::Plain;
    SystemItem system_ = SystemItem::None;
    std::shared_ptr<View> custom_;
    std::weak_ptr<View> shown_;
    bool enabled_ = true;
    int tag_ = 0;
    double width_ = 0;
    Action action_;
};

}  // namespace ui
