#pragma once
// The navigation bar: a stack of navigation items, of which it shows the top one: its
// title (or title view) in the middle, its left button, or else a back button titled
// after the item below, and its right button. Bar buttons become button views that run
// the item's action when tapped.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/View.h"

namespace ui {

class BarButtonItem;
class NavigationBar;

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    // Asked when the back button is tapped; the navigation controller pops in its answer.
    virtual bool navigationBarShouldPopItem(NavigationBar&, NavigationItem&) { return true; }
};

class NavigationBar : public View {
public:
    explicit NavigationBar(const graphics::Rect& frame = {});
    ~NavigationBar() override;

    BarStyle barStyle() const { return style_; }
    void setBarStyle(BarStyle s);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t) { translucent_ = t; }
    std::optional<graphics::Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<graphics::Color> c) { tint_ = c; setNeedsDisplay(); }
    void setDelegate(std::weak_ptr<NavigationBarDelegate> d) { delegate_ = std::move(d); }

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item);
    std::shared_ptr<NavigationItem> popNavigationItem();
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    // The item below the top one, whose title the back button carries.
    std::shared_ptr<NavigationItem> backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }

    // What is shown now (null when there is none).
    std::shared_ptr<View> titleView() const { return titleView_; }
    // The title label when the item has no title view of its own.
    std::shared_ptr<Label> titleLabel() const { return std::dynamic_pointer_cast<Label>(titleView_); }
    std::shared_ptr<Button> backButton() const { return backButton_; }
    // The left and right bar buttons' views (a button, or the item's custom view).
    std::shared_ptr<View> leftItemView() const { return leftView_; }
    std::shared_ptr<View> rightItemView() const { return rightView_; }
    // A tap on the back button: asks the delegate, then pops (through the delegate's
    // controller when there is one).
    void tapBackButton();

    void layoutSubviews() override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;

    static constexpr double kHeight = 44;
    // The title the back button carries when the item below has none.
    static constexpr const char* kDefaultBackTitle = "戻る";
    // The title a system bar button shows.
    static std::string titleForSystemItem(int systemItem);
    // The named image a system bar button shows when it has no title ("" for none).
    static std::string imageForSystemItem(int systemItem);
    // A button view for a bar button item (its custom view when it has one).
    static std::shared_ptr<View> viewForItem(const std::shared_ptr<BarButtonItem>& item, bool bordered);

private:
    friend class NavigationController;
    void rebuild();
    void observe();
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::weak_ptr<NavigationBarDelegate> delegate_;
    // Set by a navigation controller: the back button pops through it.
    std::function<void()> popHandler_;
    BarStyle style_ = BarStyle::Default;
    bool translucent_ = false;
    std::optional<graphics::Color> tint_;
    std::shared_ptr<View> titleView_;
    std::shared_ptr<Button> backButton_;
    std::shared_ptr<View> leftView_, rightView_;
};

}  // namespace ui
