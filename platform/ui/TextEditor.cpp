/*
 * Keeps a single line of UTF-8 text with a caret and an anchor, byte offsets that are equal when
 * nothing is selected, and turns keys, edit commands and touch offsets along the drawn line into
 * changes of them. Every change of the text goes through replace, which asks the owner's rule
 * first and then reports through onRedraw_ and onChange_; a move of the selection reports through
 * onRedraw_ alone. Secure text is measured and hit-tested on a line of bullets, and displayedIndex
 * and textIndex map offsets between the two. TextTouch turns one view's touches into caret
 * placing, drags and a long-press timer, and EditMenuView is the bar of edit commands laid over
 * the window for the view being edited.
 */
#include "platform/ui/TextEditor.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <tuple>

#include "platform/graphics/DrawingContext.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "platform/ui/TextField.h"

namespace ui {

namespace TM = graphics::TextMeasurer;

namespace {
// The byte length of one bullet, used to turn bullet offsets back into character counts.
const size_t kBulletBytes = std::string_view(TextField::kSecureBullet).size();
}

// self_ is a shared cell pointing at this editor; callbacks hold it weakly and learn that the
// editor is gone when self_ is destroyed along with it.
TextEditor::TextEditor() : self_(std::make_shared<TextEditor*>(this)) {}

void TextEditor::setText(const std::string& text) {
    text_ = text;
    forgetMeasures();
    // New text puts the caret at the end with nothing selected and ends any word drag.
    caret_ = anchor_ = text_.size();
    byWords_ = false;
    moved();
}

void TextEditor::setEditing(bool editing) {
    editing_ = editing;
    caret_ = anchor_ = text_.size();
    byWords_ = false;
    // Leaving editing also resets the horizontal scroll, so the line is shown from its start.
    if (!editing) scroll_ = 0;
    moved();
}

void TextEditor::moved() {
    if (onRedraw_) onRedraw_();
}

void TextEditor::setSelection(size_t anchor, size_t caret) {
    auto snap = [&](size_t i) {
        i = std::min(i, text_.size());
        // An index past the end is clamped to the end; any other goes forward to the next caret
        // index and back again, so an index inside a character comes back to that character's
        // start.
        return i == text_.size() ? i : TM::previousCaretIndex(text_, TM::nextCaretIndex(text_, i));
    };
    anchor_ = snap(anchor);
    caret_ = snap(caret);
    moved();
}

bool TextEditor::replace(size_t location, size_t length, const std::string& replacement) {
    // The length is compared with the bytes left after location rather than adding location and
    // length, so the sum cannot wrap.
    if (!editing_ || location > text_.size() || length > text_.size() - location) return false;
    // An empty range with an empty replacement changes nothing and answers false without asking
    // the rule.
    if (length == 0 && replacement.empty()) return false;
    // The rule may end the editing or the editor's owner: what it answers is all that is
    // read of this editor until it is known to be there still.
    std::weak_ptr<TextEditor*> alive = self_;
    if (rule_ && !rule_(location, length, replacement)) return false;
    // alive is tested first, since the other checks read members; they are run again because the
    // rule may have ended editing or changed the text.
    if (alive.expired() || !editing_ || location > text_.size() || length > text_.size() - location) return false;
    text_.replace(location, length, replacement);
    forgetMeasures();
    // The caret lands after the replacement: replacing 2 bytes at 2 in "abcdef" with "XY" gives
    // "abXYef" and a caret at 4.
    caret_ = anchor_ = location + replacement.size();
    byWords_ = false;
    moved();
    // onChange_ comes last, after the redraw notice, and only for a change that was made.
    if (onChange_) onChange_();
    return true;
}

bool TextEditor::insert(const std::string& text) {
    if (text.empty()) return false;
    // Typed text replaces the selection, or goes in at the caret when the selection is empty.
    return replace(selectionStart(), selectionEnd() - selectionStart(), text);
}

void TextEditor::deleteBackward() {
    if (hasSelection()) {
        replace(selectionStart(), selectionEnd() - selectionStart(), "");
        return;
    }
    size_t from = TM::previousCaretIndex(text_, caret_);
    // Without a selection, the character before the caret goes; at the start there is no smaller
    // index and nothing is deleted.
    if (from < caret_) replace(from, caret_ - from, "");
}

void TextEditor::key(EditKey key, bool extend) {
    if (!editing_) return;
    auto moveTo = [&](size_t to) {
        caret_ = to;
        // With extend the anchor stays put, so the selection grows or shrinks from it.
        if (!extend) anchor_ = to;
        byWords_ = false;
        moved();
    };
    switch (key) {
        case EditKey::Left:
        case EditKey::Right: {
            const bool right = key == EditKey::Right;
            // Without Shift an arrow first collapses a selection to its side.
            if (hasSelection() && !extend) return moveTo(right ? selectionEnd() : selectionStart());
            const std::string shown = displayedText();
            // The move is made on the displayed text, so a secure field steps one bullet at a
            // time, and the result is mapped back to a byte offset of the real text.
            size_t d = TM::moveCaretVisually(shown, font_, displayedIndex(caret_), right ? 1 : -1);
            return moveTo(textIndex(d));
        }
        case EditKey::Home: return moveTo(0);
        case EditKey::End: return moveTo(text_.size());
        case EditKey::DeleteForward:
            if (hasSelection()) replace(selectionStart(), selectionEnd() - selectionStart(), "");
            else if (size_t to = TM::nextCaretIndex(text_, caret_); to > caret_) replace(caret_, to - caret_, "");
            return;
        case EditKey::SelectAll: return perform(EditCommand::SelectAll);
        case EditKey::Cut: return perform(EditCommand::Cut);
        case EditKey::Copy: return perform(EditCommand::Copy);
        case EditKey::Paste: return perform(EditCommand::Paste);
    }
}

bool TextEditor::canPerform(EditCommand command) const {
    if (!editing_) return false;
    // all holds when the selection spans the whole text, which is also so for empty text, where
    // both ends are 0.
    const bool all = selectionStart() == 0 && selectionEnd() == text_.size();
    switch (command) {
        case EditCommand::Select: return !text_.empty() && !hasSelection();
        case EditCommand::SelectAll: return !text_.empty() && !all;
        case EditCommand::Cut:
        // Secure text is never cut or copied, even when selected.
        case EditCommand::Copy: return hasSelection() && !secure_;
        // Paste is offered on the pasteboard's guess, since the string itself arrives only later.
        case EditCommand::Paste: return Pasteboard::generalPasteboard().mayHaveString();
    }
    return false;
}

void TextEditor::perform(EditCommand command) {
    if (!editing_) return;
    switch (command) {
        case EditCommand::Select: {
            // The word at the caret, or the one before it when the caret follows a blank.
            auto [first, last] = TM::wordAround(text_, caret_);
            if (first == last && caret_ > 0) std::tie(first, last) = TM::wordAround(text_, TM::previousCaretIndex(text_, caret_));
            if (first < last) setSelection(first, last);
            return;
        }
        case EditCommand::SelectAll:
            // The anchor sits at 0 and the caret at the end, so a later extending arrow works from
            // the end.
            anchor_ = 0;
            caret_ = text_.size();
            moved();
            return;
        case EditCommand::Copy:
            if (hasSelection() && !secure_) Pasteboard::generalPasteboard().setString(selectedText());
            return;
        case EditCommand::Cut:
            if (!hasSelection() || secure_) return;
            Pasteboard::generalPasteboard().setString(selectedText());
            replace(selectionStart(), selectionEnd() - selectionStart(), "");
            return;
        case EditCommand::Paste: {
            // The desktop's clipboard answers later; the paste lands only in the editing it
            // was asked in, at the selection of that moment.
            std::weak_ptr<TextEditor*> alive = self_;
            Pasteboard::generalPasteboard().requestString([alive](const std::string& text) {
                // The answer may come after the editor is destroyed or editing has ended, and is
                // then dropped; otherwise it goes in at the selection of that moment, and insert
                // ignores an empty string.
                if (auto self = alive.lock(); self && (*self)->editing_) (*self)->insert(text);
            });
            return;
        }
    }
}

std::string TextEditor::displayedText() const {
    if (!secure_) return text_;
    std::string out;
    // One bullet for each character, however many bytes the character takes.
    for (size_t i = 0, n = characterCount(text_); i < n; ++i) out += TextField::kSecureBullet;
    return out;
}

size_t TextEditor::displayedIndex(size_t index) const {
    if (!secure_) return index;
    // Counts the characters in the bytes before index and scales by the bullet's size: offset 3 in
    // "aéb", where "é" is 2 bytes, covers 2 characters and maps to 2 × kBulletBytes.
    return characterCount(text_.substr(0, std::min(index, text_.size()))) * kBulletBytes;
}

size_t TextEditor::textIndex(size_t displayed) const {
    if (!secure_) return std::min(displayed, text_.size());
    // A bullet offset gives a character count, rounded down for a partial bullet, and the loop
    // walks that many characters into the real text, skipping UTF-8 continuation bytes (10xxxxxx);
    // a count past the text stops at its end.
    size_t characters = displayed / kBulletBytes, i = 0;
    for (; i < text_.size() && characters > 0; --characters) {
        ++i;
        while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

void TextEditor::forgetMeasuresOfAnotherScale() const {
    // Cached measures hold for one device scale; on a change of scale both caches are marked empty
    // by setting the width and the offset to -1.
    if (measuredScale_ == TM::deviceScale()) return;
    measuredScale_ = TM::deviceScale();
    measuredSize_.width = measuredOffset_ = -1;
}

double TextEditor::offsetOf(size_t index) const {
    forgetMeasuresOfAnotherScale();
    // A one-entry cache keyed by byte index; a negative offset means nothing is cached.
    if (measuredOffset_ >= 0 && measuredIndex_ == index) return measuredOffset_;
    measuredIndex_ = index;
    return measuredOffset_ = TM::caretX(displayedText(), font_, displayedIndex(index));
}

graphics::Size TextEditor::lineSize() const {
    forgetMeasuresOfAnotherScale();
    if (measuredSize_.width < 0)
        measuredSize_ = text_.empty() ? graphics::Size{0, font_.lineHeight()} : TM::sizeOfLine(displayedText(), font_);
    return measuredSize_;
}

size_t TextEditor::indexAt(double offset) const {
    return textIndex(TM::caretIndexAtX(displayedText(), font_, offset));
}

double TextEditor::scrollFor(double visibleWidth) {
    if (!editing_ || text_.empty()) return scroll_ = 0;
    const double full = lineSize().width;
    const double x = offsetOf(caret_);
    // Scrolls only as far as keeps the caret in view: with 100 visible, a caret at 150 and scroll
    // 0 gives 50, and a caret at 30 then gives 30; the clamp keeps scroll between 0 and the part
    // of the line wider than the view.
    if (x - scroll_ > visibleWidth) scroll_ = x - visibleWidth;
    if (x - scroll_ < 0) scroll_ = x;
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, full - visibleWidth));
    return scroll_;
}

void TextEditor::touchDown(double offset, int tapCount) {
    if (!editing_) return;
    size_t at = indexAt(offset);
    // A double or later tap selects the word under the touch and remembers it for touchMoved; a
    // single tap places a collapsed caret.
    if (tapCount >= 2) {
        auto [first, last] = TM::wordAround(text_, at);
        wordStart_ = first;
        wordEnd_ = last;
        byWords_ = true;
        anchor_ = first;
        caret_ = last;
    } else {
        byWords_ = false;
        anchor_ = caret_ = at;
    }
    moved();
}

void TextEditor::touchMoved(double offset) {
    if (!editing_) return;
    size_t at = indexAt(offset);
    if (byWords_) {
        // A drag after a double tap grows the selection from the word it picked.
        anchor_ = at < wordStart_ ? wordEnd_ : wordStart_;
        caret_ = at < wordStart_ ? at : std::max(at, wordEnd_);
    } else {
        caret_ = at;
    }
    moved();
}

}  // namespace ui

namespace ui {

namespace {

// The offset on the drawn line of a touch on the view.
double lineOffset(View& view, TextEditingView& editing, const Touch& touch) {
    // The touch's x in the view minus the line's left edge, the offset the editor works in.
    return touch.locationInView(&view).x - editing.lineRect().x();
}

}  // namespace

void drawSelection(graphics::DrawingContext& ctx, const TextEditor& editor, const graphics::Rect& line) {
    // Only while editing with a non-empty selection; the band runs the line's full height between
    // the two ends' offsets.
    if (!editor.isEditing() || !editor.hasSelection()) return;
    const double from = editor.offsetOf(editor.selectionStart()), to = editor.offsetOf(editor.selectionEnd());
    ctx.setFillColor(graphics::Color::rgba(0.70, 0.80, 0.98));
    ctx.fillRect(graphics::Rect(line.x() + from, line.y(), to - from, line.height()));
}

// The timer's callback captures this, so the timer is stopped before the object goes.
TextTouch::~TextTouch() { stopTimer(); }

void TextTouch::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void TextTouch::began(View& view, const Touch& touch) {
    auto* editing = dynamic_cast<TextEditingView*>(&view);
    if (!editing) return;
    start_ = touch.locationInView(&view);
    wandered_ = pressed_ = false;
    // Only a view that is already first responder moves its caret on touch down; otherwise it is
    // the long press that focuses it.
    if (view.isFirstResponder()) editing->editor().touchDown(lineOffset(view, *editing, touch), touch.tapCount());
    stopTimer();
    std::weak_ptr<View> weak = view.weak_from_this();
    const graphics::Point at = start_;
    // The view is held weakly, so a view gone before kLongPress is left alone; if it cannot become
    // first responder no menu appears, otherwise the caret goes to the press point and the menu
    // shows there.
    timer_ = foundation::Timer::scheduled(kLongPress, false, [this, weak, at](foundation::Timer&) {
        auto v = weak.lock();
        if (!v) return;
        timer_.reset();
        // pressed_ makes later moves and the end of this touch leave the selection alone and count
        // as no tap.
        pressed_ = true;
        auto* e = dynamic_cast<TextEditingView*>(v.get());
        if (!v->isFirstResponder()) {
            if (!v->becomeFirstResponder()) return;
            e->editor().touchDown(at.x - e->lineRect().x(), 1);
        }
        EditMenuView::show(*v, at);
    });
}

void TextTouch::moved(View& view, const Touch& touch) {
    auto* editing = dynamic_cast<TextEditingView*>(&view);
    if (!editing || pressed_) return;
    graphics::Point p = touch.locationInView(&view);
    // Leaving the slop radius ends the long press; the editor still follows moves inside the
    // radius.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kSlop) {
        wandered_ = true;
        stopTimer();
    }
    if (view.isFirstResponder()) editing->editor().touchMoved(p.x - editing->lineRect().x());
}

bool TextTouch::ended(View&, const Touch&) {
    stopTimer();
    // A tap is a touch that neither outlasted the long press nor moved past the slop; both flags
    // are reset for the next touch either way.
    bool tap = !pressed_ && !wandered_;
    pressed_ = wandered_ = false;
    return tap;
}

void TextTouch::cancelled() {
    stopTimer();
    pressed_ = wandered_ = false;
}

void TextTouch::placeCaret(View& view, const Touch& touch) {
    auto* editing = dynamic_cast<TextEditingView*>(&view);
    // Places a collapsed caret, only in a focused editing view.
    if (!editing || !view.isFirstResponder()) return;
    editing->editor().touchDown(lineOffset(view, *editing, touch), 1);
}

// ---- the edit menu ------------------------------------------------------------------------

const char* EditMenuView::titleOf(EditCommand command) {
    // The titles on the menu's buttons; a command not listed gets an empty title.
    switch (command) {
        case EditCommand::Select: return "選択";
        case EditCommand::SelectAll: return "全選択";
        case EditCommand::Cut: return "カット";
        case EditCommand::Copy: return "コピー";
        case EditCommand::Paste: return "ペースト";
    }
    return "";
}

std::shared_ptr<EditMenuView> EditMenuView::shownIn(const View& window) {
    // Only the window's direct subviews are searched, which is where show puts the menu; the first
    // found is answered.
    for (const auto& v : window.subviews())
        if (auto menu = std::dynamic_pointer_cast<EditMenuView>(v)) return menu;
    return nullptr;
}

void EditMenuView::closeFor(View& view) {
    Window* window = view.window();
    auto menu = window ? shownIn(*window) : nullptr;
    // Closes the menu only when it was shown for this view, so a menu of another view stays.
    if (menu && menu->target_.lock().get() == &view) menu->removeFromSuperview();
}

EditMenuView::EditMenuView(const graphics::Rect& frame, std::weak_ptr<View> target)
    : View(frame), target_(std::move(target)) {
    // Clear and the size of the window, so a touch anywhere outside the bar reaches touchesEnded
    // and closes the menu.
    setBackgroundColor(std::nullopt);
    setOpaque(false);
}

std::shared_ptr<EditMenuView> EditMenuView::show(View& view, const graphics::Point& at) {
    auto* editing = dynamic_cast<TextEditingView*>(&view);
    Window* window = view.window();
    if (!editing || !window || !view.isFirstResponder()) return nullptr;
    // One menu per window: an earlier one is removed first.
    if (auto old = shownIn(*window)) old->removeFromSuperview();
    std::vector<EditCommand> commands;
    for (EditCommand c : {EditCommand::Select, EditCommand::SelectAll, EditCommand::Cut, EditCommand::Copy,
                          EditCommand::Paste})
        if (editing->editor().canPerform(c)) commands.push_back(c);
    // When no command applies, no menu is made.
    if (commands.empty()) return nullptr;

    auto menu = View::make<EditMenuView>(window->bounds(), view.weak_from_this());
    menu->commands_ = commands;
    const auto font = graphics::Font::boldSystemFontOfSize(14);
    double x = 0;
    menu->bar_ = View::make(graphics::Rect());
    menu->bar_->setBackgroundColor(graphics::Color::rgba(0.1, 0.1, 0.12, 0.94));
    menu->bar_->layer().setCornerRadius(6);
    for (EditCommand c : commands) {
        auto b = Button::withType(Button::Type::Custom);
        b->setTitle(titleOf(c));
        b->setTitleColor(graphics::Color::whiteColor());
        b->titleLabel()->setFont(font);
        // Each button is its title's width rounded up plus 24 points; x adds them up, so after the
        // loop it is the bar's full width.
        const double w = std::ceil(graphics::TextMeasurer::sizeOfLine(titleOf(c), font).width) + 24;
        b->setFrame(graphics::Rect(x, 0, w, kBarHeight));
        std::weak_ptr<View> weakMenu = menu;
        // The button holds the menu weakly, so the menu can own its buttons without a cycle.
        b->addTarget(TouchUpInside, [weakMenu, c](Control&) {
            if (auto m = std::static_pointer_cast<EditMenuView>(weakMenu.lock())) m->choose(c);
        });
        menu->bar_->addSubview(b);
        menu->buttons_.push_back(b);
        x += w;
    }
    // Above the point, inside the window; below it when there is no room above.
    const graphics::Point p = view.convertPointToView(at, window);
    const graphics::Rect w = window->bounds();
    // Centred on the point and kept 4 points inside the window: window 320 wide, bar 200, point at
    // 300 give 200 clamped to 116; the max pins a bar wider than the window to the left.
    double left = std::clamp(p.x - x / 2, w.minX() + 4, std::max(w.minX() + 4, w.maxX() - x - 4));
    double top = p.y - kBarHeight - 12;
    // The bar goes 12 points above the point, or 24 below it when it would come within 4 points of
    // the top.
    if (top < w.minY() + 4) top = p.y + 24;
    menu->bar_->setFrame(graphics::Rect(std::round(left), std::round(top), x, kBarHeight));
    menu->addSubview(menu->bar_);
    window->addSubview(menu);
    return menu;
}

std::shared_ptr<Button> EditMenuView::buttonFor(EditCommand command) const {
    for (size_t i = 0; i < commands_.size(); ++i)
        if (commands_[i] == command) return buttons_[i];
    return nullptr;
}

void EditMenuView::choose(EditCommand command) {
    // Keeps the menu alive while it leaves the window, which may drop the last other reference to
    // it.
    auto keep = shared_from_this();
    removeFromSuperview();
    auto target = target_.lock();
    auto* editing = dynamic_cast<TextEditingView*>(target.get());
    // Checked again, since focus or the text may have changed while the menu was up.
    if (!editing || !target->isFirstResponder() || !editing->editor().canPerform(command)) return;
    editing->editor().perform(command);
    // After a selection the menu offers what applies to it, as the platform's does.
    if (command == EditCommand::Select || command == EditCommand::SelectAll) {
        const auto& e = editing->editor();
        graphics::Rect line = editing->lineRect();
        // The new menu is centred over the selection, at the line's top.
        show(*target, {line.x() + (e.offsetOf(e.selectionStart()) + e.offsetOf(e.selectionEnd())) / 2, line.minY()});
    }
}

void EditMenuView::touchesEnded(const TouchSet&, const Event&) {
    // Keeps the menu alive while it removes itself; a touch on the backdrop closes it without any
    // command.
    auto keep = shared_from_this();
    removeFromSuperview();
}

}  // namespace ui
