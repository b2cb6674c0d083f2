#pragma once
// The search bar: a text with a placeholder that takes keyboard input while it is the first
// responder, a search (return) key, an optional cancel button and an optional results-list
// button at the right end of its field; its delegate hears each change of the text.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace ui {

class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual void textDidChange(SearchBar&, const std::string& /*searchText*/) {}
    virtual void searchBarSearchButtonClicked(SearchBar&) {}
    virtual void searchBarCancelButtonClicked(SearchBar&) {}
    virtual void searchBarResultsListButtonClicked(SearchBar&) {}
};

class SearchBar : public View, public TextInput, public TextEditingView {
public:
    explicit SearchBar(const graphics::Rect& frame = {});

    const std::string& text() const { return editor_.text(); }
    // Code that sets the text tells the delegate too, as the platform does.
    void setText(const std::string& t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p) { placeholder_ = p; setNeedsDisplay(); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool s, bool animated = false);
    bool showsSearchResultsButton() const { return showsResults_; }
    void setShowsSearchResultsButton(bool s);
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
    // The bar's ground around its field: the tint when set (else the platform's blue grey),
    // let through a little of what lies behind when translucent.
    std::optional<graphics::Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<graphics::Color> c);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool t);
    bool isEditing() const { return isFirstResponder(); }
    // The cancel button while it shows, else null.
    const std::shared_ptr<Button>& cancelButton() const { return cancel_; }
    void tapCancelButton();
    // The results-list button while it shows, else null; a tap on it tells the delegate.
    const std::shared_ptr<Button>& resultsListButton() const { return results_; }
    void tapResultsListButton();
    // The white field the text is drawn in.
    graphics::Rect fieldRect() const;
    void tapSearchButton() { returnKey(); }

    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void returnKey() override;
    void editKey(EditKey key, bool extendSelection) override;
    TextEditor& editor() override { return editor_; }
    graphics::Rect lineRect() const override;
    graphics::Rect visibleLineRect() const override;
    // The bar draws its text in this font.
    static graphics::Font textFont() { return graphics::Font::systemFontOfSize(14); }
    bool canBecomeFirstResponder() const override;
    void firstResponderChanged(bool isFirst) override;
    void touchesBegan(const TouchSet& t, const Event& e) override;
    void touchesMoved(const TouchSet& t, const Event& e) override;
    void touchesEnded(const TouchSet& t, const Event& e) override;
    void touchesCancelled(const TouchSet& t, const Event& e) override;
    void layoutSubviews() override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;
    static constexpr double kHeight = 44;

private:
    void changed();
    // Where the text may show: after the magnifier's room, clear of the results button.
    graphics::Rect textRoom() const;
    TextEditor editor_;
    TextTouch touch_;
    std::string placeholder_;
    bool showsCancel_ = false;
    bool showsResults_ = false;
    std::optional<graphics::Color> tint_;
    bool translucent_ = false;
    void updateGround();
    std::shared_ptr<Button> cancel_;
    std::shared_ptr<Button> results_;
    std::weak_ptr<SearchBarDelegate> delegate_;
};

}  // namespace ui
