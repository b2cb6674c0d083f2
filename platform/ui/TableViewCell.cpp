/*
 * The cell view of a table row: a white view whose content view holds the text, detail and image
 * views, made on first request and laid out by the cell style, with the accessory, the editing
 * control and the delete button placed around it. Selection and highlight feed applyHighlight,
 * which slips a selected background under the content and lights the labels and images.
 * setEditingState adds or drops the round editing control, then refreshes the accessory and
 * highlight. The content view goes in only once a shared_ptr owns the cell, so each accessor and
 * layout calls attachContent first. Buttons reach the owning table through table_, holding the
 * cell only weakly.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"

namespace ui {

using graphics::Color;
using graphics::Font;
using graphics::Point;
using graphics::Rect;

namespace {

// Selected backgrounds are blue unless the selection style is Gray; the red is shared by the
// delete control, the checked mark and the delete button.
const Color kBlueSelection = Color::rgba(0.016, 0.455, 0.894);
const Color kGraySelection = Color::gray(0.6);
const Color kDeleteRed = Color::rgba(0.8, 0.1, 0.1);

// The round control at the left of an editing row: a mark for multiple selection (filled
// and ticked while the row is selected), or the delete / insert control.
class EditingControlView : public View {
public:
    // Touches go through this control to the cell beneath, and its clear background lets the row
    // show around the drawing.
    EditingControlView() { setUserInteractionEnabled(false); setBackgroundColor(std::nullopt); setOpaque(false); }
    bool mark = false;
    bool checked = false;
    TableViewCellEditingStyle style = TableViewCellEditingStyle::None;

    // Draws a 28-point square centred in the control: a 38-wide, 44-high control puts it at 5,8. A
    // mark draws a gray outline, filled red with a white tick when checked; otherwise Delete draws
    // a red square with a minus and Insert a green one with a plus, and None draws nothing.
    void drawRect(graphics::DrawingContext& ctx, const Rect& r) override {
        Rect c(r.midX() - 14, r.midY() - 14, 28, 28);
        if (mark) {
            ctx.setStrokeColor(Color::gray(0.7));
            ctx.strokeRect(c);
            if (checked) {
                ctx.setFillColor(kDeleteRed);
                ctx.fillRect(c.insetBy(1, 1));
                ctx.setStrokeColor(Color::whiteColor());
                ctx.setLineWidth(2);
                ctx.strokeLine({c.x() + 7, c.midY()}, {c.x() + 12, c.maxY() - 8});
                ctx.strokeLine({c.x() + 12, c.maxY() - 8}, {c.maxX() - 6, c.y() + 7});
            }
        } else if (style == TableViewCellEditingStyle::Delete || style == TableViewCellEditingStyle::Insert) {
            ctx.setFillColor(style == TableViewCellEditingStyle::Delete ? kDeleteRed : Color::rgba(0.2, 0.7, 0.2));
            ctx.fillRect(c);
            ctx.setStrokeColor(Color::whiteColor());
            ctx.setLineWidth(3);
            ctx.strokeLine({c.x() + 7, c.midY()}, {c.maxX() - 7, c.midY()});
            if (style == TableViewCellEditingStyle::Insert) ctx.strokeLine({c.midX(), c.y() + 7}, {c.midX(), c.maxY() - 7});
        }
    }
};

// Labels are clear and not opaque so the selected background shows through them.
std::shared_ptr<Label> makeLabel(const Font& font, const Color& color) {
    auto l = std::make_shared<Label>();
    l->setFont(font);
    l->setTextColor(color);
    l->setBackgroundColor(Color::clearColor());
    l->setOpaque(false);
    return l;
}

}  // namespace

// The content view is made here but not added: weak_from_this is not usable while constructing, so
// attachContent adds it on first use.
TableViewCell::TableViewCell(TableViewCellStyle style, const std::string& reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(reuseIdentifier) {
    setBackgroundColor(Color::whiteColor());
    contentView_ = View::make(bounds());
    contentView_->setBackgroundColor(std::nullopt);
    contentView_->setOpaque(false);
    contentView_->setAutoresizingMask(FlexibleSize);
}

void TableViewCell::attachContent() {
    // Returns when the content is already in place or no shared_ptr owns the cell yet. Inserting
    // at index 1 keeps the content above a background view; otherwise it goes to the bottom.
    if (contentView_->superview().get() == this || weak_from_this().expired()) return;
    insertSubview(contentView_, backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0);
    applyHighlight();
}

const std::shared_ptr<View>& TableViewCell::contentView() {
    attachContent();
    return contentView_;
}

// Attaching here puts the content in place before the cell shows in a superview, even if no
// accessor was called.
void TableViewCell::willMoveToSuperview(View*) { attachContent(); }

TableViewCell::~TableViewCell() = default;

// Made on first request with a font and colour set by the style; laying out at once gives the new
// label its frame before it is returned.
std::shared_ptr<Label> TableViewCell::textLabel() {
    attachContent();
    if (!textLabel_) {
        switch (style_) {
            case TableViewCellStyle::Default: textLabel_ = makeLabel(Font::boldSystemFontOfSize(20), Color::blackColor()); break;
            case TableViewCellStyle::Subtitle: textLabel_ = makeLabel(Font::boldSystemFontOfSize(18), Color::blackColor()); break;
            case TableViewCellStyle::Value1: textLabel_ = makeLabel(Font::boldSystemFontOfSize(17), Color::blackColor()); break;
            case TableViewCellStyle::Value2:
                textLabel_ = makeLabel(Font::boldSystemFontOfSize(12), Color::rgba(0.32, 0.4, 0.57));
                textLabel_->setTextAlignment(TextAlignment::Right);
                break;
        }
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
        layoutIfNeeded();
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    attachContent();
    // A Default cell never has a detail label, so this answers null each time.
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        switch (style_) {
            case TableViewCellStyle::Subtitle: detailTextLabel_ = makeLabel(Font::systemFontOfSize(14), Color::grayColor()); break;
            case TableViewCellStyle::Value1:
                detailTextLabel_ = makeLabel(Font::systemFontOfSize(17), Color::rgba(0.22, 0.33, 0.53));
                detailTextLabel_->setTextAlignment(TextAlignment::Right);
                break;
            // Only Value2 reaches this branch, since Default returned above.
            default: detailTextLabel_ = makeLabel(Font::boldSystemFontOfSize(15), Color::blackColor()); break;
        }
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
        layoutIfNeeded();
    }
    return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
    attachContent();
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setBackgroundColor(std::nullopt);
        // Index 0 keeps the image view under the labels in the content view.
        contentView_->insertSubview(imageView_, 0);
        setNeedsLayout();
        layoutIfNeeded();
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
    accessoryType_ = t;
    rebuildAccessoryButton();
    setNeedsLayout();
    layoutIfNeeded();
    setNeedsDisplay();
}

void TableViewCell::rebuildAccessoryButton() {
    // While editing, the editing accessory type rules. The disclosure button exists only for
    // DetailDisclosureButton with no custom accessory view, and is removed otherwise.
    auto type = editing_ ? editingAccessoryType_ : accessoryType_;
    bool wants = type == TableViewCellAccessoryType::DetailDisclosureButton && !accessoryView_;
    if (wants && !accessoryButton_) {
        accessoryButton_ = Button::withType(Button::Type::DetailDisclosure);
        // The weak pointer keeps the button's action from holding the cell alive; a tap after the
        // cell is gone, or before it has a table, does nothing.
        std::weak_ptr<View> weak = weak_from_this();
        accessoryButton_->addTarget(TouchUpInside, [weak](Control&) {
            auto self = std::static_pointer_cast<TableViewCell>(weak.lock());
            if (self && self->table_) self->table_->accessoryButtonTapped(*self);
        });
        addSubview(accessoryButton_);
    } else if (!wants && accessoryButton_) {
        accessoryButton_->removeFromSuperview();
        accessoryButton_.reset();
    }
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    // The old view leaves the cell, and setting any view removes the disclosure button through
    // rebuildAccessoryButton.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    rebuildAccessoryButton();
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(v);
    // The background view sits at index 0, below the selected background and the content, and
    // follows the cell's size.
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        backgroundView_->setAutoresizingMask(FlexibleSize);
        insertSubview(backgroundView_, 0);
    }
    applyHighlight();
}

std::shared_ptr<View> TableViewCell::selectedBackgroundView() {
    // Made on first request; its colour follows the selection style at that moment.
    if (!selectedBackgroundView_) {
        selectedBackgroundView_ = View::make(bounds());
        selectedBackgroundView_->setAutoresizingMask(FlexibleSize);
        selectedBackgroundView_->setBackgroundColor(selectionStyle_ == TableViewCellSelectionStyle::Gray ? kGraySelection : kBlueSelection);
    }
    return selectedBackgroundView_;
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    // The new view is inserted only when applyHighlight finds the row lit.
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(v);
    applyHighlight();
}

void TableViewCell::setSelected(bool s, bool) {
    // Stores the state; applyHighlight updates the background, labels and mark.
    selected_ = s;
    applyHighlight();
}

void TableViewCell::setHighlighted(bool h, bool) {
    highlighted_ = h;
    applyHighlight();
}

// Walks every descendant, not only direct subviews, so nested labels and images light too.
void TableViewCell::highlightContent(View& view, bool lit) {
    for (auto& v : view.subviews()) {
        if (auto* image = dynamic_cast<ImageView*>(v.get())) image->setHighlighted(lit);
        if (auto* label = dynamic_cast<Label*>(v.get())) label->setHighlighted(lit);
        highlightContent(*v, lit);
    }
}

void TableViewCell::applyHighlight() {
    // In multiple-selection editing the mark shows the selection; the row keeps its look.
    bool lit = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None && !(editing_ && showsMark_);
    if (lit) {
        auto bg = selectedBackgroundView();
        bg->setFrame(bounds());
        // Inserting at the same index as the content puts the selected background above any
        // background view and below the content.
        size_t index = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
        if (bg->superview().get() != this) insertSubview(bg, index);
    } else if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this) {
        selectedBackgroundView_->removeFromSuperview();
    }
    if (textLabel_) textLabel_->setHighlighted(lit);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(lit);
    // Labels and image views in the content (the cell's own and those an interface file
    // put there) show their highlighted colours and images with the row.
    if (contentView_) highlightContent(*contentView_, lit);
    // The mark's tick follows selected_ even when the row itself stays unlit.
    for (auto& v : subviews())
        if (auto* mark = dynamic_cast<EditingControlView*>(v.get())) {
            mark->checked = selected_;
            mark->setNeedsDisplay();
        }
    setNeedsDisplay();
}

// Keeps the current editing style and mark; only the editing flag changes.
void TableViewCell::setEditing(bool editing, bool) { setEditingState(editing, editingStyle_, showsMark_); }

void TableViewCell::setEditingState(bool editing, TableViewCellEditingStyle style, bool mark) {
    // Outside editing the style is None and the mark is off, whatever was passed, and any delete
    // button goes away.
    editing_ = editing;
    editingStyle_ = editing ? style : TableViewCellEditingStyle::None;
    showsMark_ = editing && mark;
    if (!editing) showDeleteConfirmation(false, "");
    std::shared_ptr<EditingControlView> control;
    for (auto& v : subviews())
        if (auto c = std::dynamic_pointer_cast<EditingControlView>(v)) control = c;
    // The control exists only while editing with a mark or a Delete or Insert style.
    bool wantsControl = editing_ && (showsMark_ || editingStyle_ != TableViewCellEditingStyle::None);
    if (wantsControl && !control) {
        control = std::make_shared<EditingControlView>();
        addSubview(control);
    } else if (!wantsControl && control) {
        control->removeFromSuperview();
        control.reset();
    }
    if (control) {
        control->mark = showsMark_;
        control->style = editingStyle_;
        control->checked = selected_;
        control->setNeedsDisplay();
    }
    // The accessory button is rebuilt because the editing accessory type may differ from the
    // normal one.
    rebuildAccessoryButton();
    applyHighlight();
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::showDeleteConfirmation(bool show, const std::string& title) {
    // Hiding drops the button; a later show builds a new one.
    if (!show) {
        if (deleteButton_) deleteButton_->removeFromSuperview();
        deleteButton_.reset();
        setNeedsLayout();
        layoutIfNeeded();
        return;
    }
    if (!deleteButton_) {
        deleteButton_ = Button::withType(Button::Type::Custom);
        deleteButton_->setBackgroundColor(kDeleteRed);
        deleteButton_->setTitleColor(Color::whiteColor());
        std::weak_ptr<View> weak = weak_from_this();
        deleteButton_->addTarget(TouchUpInside, [weak](Control&) {
            auto self = std::static_pointer_cast<TableViewCell>(weak.lock());
            if (self && self->table_) self->table_->deleteConfirmationTapped(*self);
        });
        addSubview(deleteButton_);
    }
    // Showing again reuses the button and only changes its title.
    deleteButton_->setTitle(title);
    setNeedsLayout();
    layoutIfNeeded();
}

// Leaving the editing state also removes the editing control and the delete button before the
// table hands the cell out again.
void TableViewCell::prepareForReuse() {
    selected_ = false;
    highlighted_ = false;
    setEditingState(false, TableViewCellEditingStyle::None, false);
    applyHighlight();
}

void TableViewCell::layoutSubviews() {
    attachContent();
    Rect b = bounds();
    double w = b.width(), h = b.height();
    // Content starts after the editing control, then shifts by the indentation: level 2 at width
    // 10 with no control starts it at 20.
    double left = editing_ && (showsMark_ || editingStyle_ != TableViewCellEditingStyle::None) ? kEditingControlWidth : 0;
    left += indentationLevel_ * indentationWidth_;
    double right = w;
    for (auto& v : subviews()) {
        if (auto c = std::dynamic_pointer_cast<EditingControlView>(v)) c->setFrame(Rect(0, 0, kEditingControlWidth, h));
    }
    // A shown delete button takes the place of any accessory: 10 points from the right, inset 7
    // top and bottom, so a 44-high row gives it 30.
    if (deleteButton_) {
        Rect f(w - 10 - kDeleteButtonWidth, 7, kDeleteButtonWidth, std::max(0.0, h - 14));
        deleteButton_->setFrame(f);
        right = f.x();
    } else {
        auto type = editing_ ? editingAccessoryType_ : accessoryType_;
        if (accessoryView_) {
            Rect a = accessoryView_->frame();
            accessoryView_->setFrame(Rect(w - 10 - a.width(), (h - a.height()) / 2, a.width(), a.height()));
            // The accessory sits 10 points from the edge and the content stops 10 points before
            // it.
            right = w - 20 - a.width();
        } else if (accessoryButton_) {
            Rect a = accessoryButton_->frame();
            accessoryButton_->setFrame(Rect(w - 10 - a.width(), (h - a.height()) / 2, a.width(), a.height()));
            right = w - 20 - a.width();
        } else if (type != TableViewCellAccessoryType::None) {
            // A drawn accessory has no view, so only its width plus margin is reserved.
            right = w - 10 - kAccessoryWidth;
        }
    }
    contentView_->setFrame(Rect(left, 0, std::max(0.0, right - left), h));

    Rect c = contentView_->bounds();
    // An image starts 10 points in and pushes the text past it: a 30-wide image starts the text at
    // 50.
    double x = 10;
    if (imageView_ && imageView_->image()) {
        auto s = imageView_->image()->size();
        imageView_->setFrame(Rect(x, (h - s.height) / 2, s.width, s.height));
        x += s.width + 10;
    } else if (imageView_) {
        imageView_->setFrame(Rect(x, 0, 0, h));
    }
    // Keeps a 10-point right margin: content 300 wide with x at 10 gives 280.
    double textWidth = std::max(0.0, c.width() - x - 10);
    switch (style_) {
        case TableViewCellStyle::Default:
            if (textLabel_) textLabel_->setFrame(Rect(x, 0, textWidth, h));
            break;
        case TableViewCellStyle::Subtitle: {
            double th = textLabel_ ? textLabel_->font().lineHeight() : 0;
            double dh = detailTextLabel_ ? detailTextLabel_->font().lineHeight() : 0;
            bool hasDetail = detailTextLabel_ && !detailTextLabel_->text().empty();
            // Centres the lines vertically; the detail line counts only when it has text. Height
            // 44, title 22 and detail 18 give a top of 2.
            double top = (h - th - (hasDetail ? dh : 0)) / 2;
            if (textLabel_) textLabel_->setFrame(Rect(x, top, textWidth, th));
            if (detailTextLabel_) detailTextLabel_->setFrame(Rect(x, top + th, textWidth, dh));
            break;
        }
        case TableViewCellStyle::Value1:
            // The width is split in halves: 280 gives each label 140.
            if (textLabel_) textLabel_->setFrame(Rect(x, 0, textWidth / 2, h));
            if (detailTextLabel_) detailTextLabel_->setFrame(Rect(x + textWidth / 2, 0, textWidth / 2, h));
            break;
        case TableViewCellStyle::Value2:
            // A fixed 67-wide title, with the detail starting 73 in, leaving a 6-point gap.
            if (textLabel_) textLabel_->setFrame(Rect(x, 0, 67, h));
            if (detailTextLabel_) detailTextLabel_->setFrame(Rect(x + 73, 0, std::max(0.0, textWidth - 73), h));
            break;
    }
}

void TableViewCell::drawRect(graphics::DrawingContext& ctx, const Rect& r) {
    if (separatorStyle_ != TableViewCellSeparatorStyle::None) {
        ctx.setStrokeColor(separatorColor_);
        ctx.setLineWidth(1);
        // The half-point offset keeps the one-point separator inside the bottom edge of the drawn
        // rect.
        ctx.strokeLine({r.x(), r.maxY() - 0.5}, {r.maxX(), r.maxY() - 0.5});
    }
    // An accessory view, the disclosure button or the delete button takes the place of the drawn
    // accessory.
    if (accessoryView_ || accessoryButton_ || deleteButton_) return;
    auto type = editing_ ? editingAccessoryType_ : accessoryType_;
    // A lit row draws its indicator or checkmark in white to stand out on the selected background.
    bool lit = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    double ax = r.maxX() - 10 - kAccessoryWidth, my = r.midY();
    switch (type) {
        case TableViewCellAccessoryType::DisclosureIndicator:
            ctx.setStrokeColor(lit ? Color::whiteColor() : Color::gray(0.5));
            ctx.setLineWidth(3);
            ctx.strokeLine({ax + 7, my - 5}, {ax + 12, my});
            ctx.strokeLine({ax + 12, my}, {ax + 7, my + 5});
            break;
        case TableViewCellAccessoryType::Checkmark:
            ctx.setStrokeColor(lit ? Color::whiteColor() : Color::rgba(0.2, 0.31, 0.52));
            ctx.setLineWidth(3);
            ctx.strokeLine({ax + 2, my}, {ax + 7, my + 6});
            ctx.strokeLine({ax + 7, my + 6}, {ax + 17, my - 7});
            break;
        default: break;
    }
}

}  // namespace ui
