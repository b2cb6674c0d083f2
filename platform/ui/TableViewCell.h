#pragma once
// A table row's view: a content view holding the text label, the detail label and the
// image view of the platform's four styles, an accessory at the right, background views
// for the normal and the selected look, and the editing controls the table asks for.
// Labels are made on first use, as the platform does, so that a style without a detail
// text never shows one.

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

class Button;
class TableView;

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1, SingleLineEtched = 2 };

class TableViewCell : public View {
public:
    TableViewCell(TableViewCellStyle style, const std::string& reuseIdentifier);
    ~TableViewCell() override;

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // The table calls this before it hands the cell out again: selection, highlight,
    // editing and the swipe confirmation are cleared. Subclasses clear their own state
    // and call this one.
    virtual void prepareForReuse();

    // Subviews of the content view; made on first use. The detail label exists in the
    // value and subtitle styles only (null in the default style).
    const std::shared_ptr<View>& contentView();
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType t);
    // A custom accessory replaces the accessory type's look.
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    TableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(TableViewCellAccessoryType t) { editingAccessoryType_ = t; setNeedsLayout(); }

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    // Shown above the background while the cell is selected or highlighted (and its
    // selection style is not none). A default one is made on first use.
    std::shared_ptr<View> selectedBackgroundView();
    void setSelectedBackgroundView(std::shared_ptr<View> v);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // Editing: the table sets these. In editing mode the content moves right of the
    // editing control (a delete control, an insert control, or a mark for multiple
    // selection).
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
    bool showsMultipleSelectionMark() const { return showsMark_; }
    bool showsReorderControl() const { return showsReorder_; }
    void setShowsReorderControl(bool s) { showsReorder_ = s; }
    // The red delete button at the right, shown after a swipe or after a tap on the delete
    // control; null while hidden.
    const std::shared_ptr<Button>& deleteConfirmationButton() const { return deleteButton_; }
    bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
    // The button of the detail disclosure accessory (null for the other types).
    const std::shared_ptr<Button>& accessoryButton() const { return accessoryButton_; }

    int indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int l) { indentationLevel_ = l; setNeedsLayout(); }
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double w) { indentationWidth_ = w; setNeedsLayout(); }

    void layoutSubviews() override;
    void drawRect(graphics::DrawingContext& ctx, const graphics::Rect& rect) override;

    static constexpr double kEditingControlWidth = 38;
    static constexpr double kAccessoryWidth = 20;
    static constexpr double kDeleteButtonWidth = 64;

protected:
    void willMoveToSuperview(View* newSuperview) override;

private:
    friend class TableView;
    // Subviews cannot be attached while the cell is being made (it is not shared yet).
    void attachContent();
    void applyHighlight();
    static void highlightContent(View& view, bool lit);
    void setEditingState(bool editing, TableViewCellEditingStyle style, bool mark);
    void showDeleteConfirmation(bool show, const std::string& title);
    void rebuildAccessoryButton();

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    TableViewCellAccessoryType editingAccessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<Button> accessoryButton_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> selectedBackgroundView_;
    std::shared_ptr<Button> deleteButton_;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool showsMark_ = false;
    bool showsReorder_ = false;
    TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
    int indentationLevel_ = 0;
    double indentationWidth_ = 10;
    // Set by the table that shows the cell (not owned).
    TableView* table_ = nullptr;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::None;
    graphics::Color separatorColor_ = graphics::Color::gray(0.88);
};

}  // namespace ui
