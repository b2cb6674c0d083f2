/*
 * Builds the edit-mode table panel and switches it in and out of editing. build sets the width of
 * the caller's view and adds a table wired to the given data source and delegate. It also adds a
 * toolbar of three buttons in the list screens' button look, and returns all of them as Parts.
 * setEditing then uses those Parts to restyle the edit button, show or hide the delete button and
 * switch the table's editing state.
 */
#include "screens/browse/EditableTablePanel.h"

#include "platform/ui/BarButtonItem.h"
#include "screens/browse/ListScreenViewController.h"

using graphics::Color;
using graphics::Rect;

namespace EditableTablePanel {

namespace {
const Color kButtonGrey = Color::rgba(0.88, 0.88, 0.88, 1.0);
const Color kEditingOrange = Color::rgba(0.81, 0.32, 0.09, 1.0);
constexpr double kDeleteAllWidth = 180;
constexpr double kButtonWidth = 120;
}  // namespace

Parts build(ui::View& view, const std::shared_ptr<ui::TableViewDataSource>& dataSource,
            const std::shared_ptr<ui::TableViewDelegate>& delegate, Button deleteAll, Button remove, Button edit) {
    // Only the width is forced to kWidth; the height stays the caller's, and the table and toolbar
    // are laid out from the resulting bounds.
    view.setFrame(Rect(0, 0, kWidth, view.frame().height()));
    view.setBackgroundColor(Color::whiteColor());
    const double w = view.bounds().width(), h = view.bounds().height();
    Parts parts;

    // The table fills all but the bottom kToolbarHeight. With FlexibleHeight it stretches, while
    // the toolbar, with its flexible top margin, stays at the bottom.
    parts.tableView = ui::View::make<ui::TableView>(Rect(0, 0, w, h - kToolbarHeight), ui::TableViewStyle::Plain);
    parts.tableView->setDataSource(dataSource);
    parts.tableView->setDelegate(delegate);
    parts.tableView->setAutoresizingMask(ui::FlexibleHeight);
    parts.tableView->setAllowsMultipleSelectionDuringEditing(true);
    view.addSubview(parts.tableView);

    // Each spec is consumed: its action is moved into the button's target, which is why the Button
    // arguments are taken by value.
    auto button = [](double width, Button spec) {
        auto b = ListScreenViewController::makeOptionButton(width, spec.title);
        b->addTarget(ui::TouchUpInside, std::move(spec.action));
        return b;
    };
    parts.deleteAllButton = button(kDeleteAllWidth, std::move(deleteAll));
    parts.deleteButton = button(kButtonWidth, std::move(remove));
    parts.deleteButton->setHidden(true);
    parts.editButton = button(kButtonWidth, std::move(edit));

    parts.toolbar = ui::View::make<ui::Toolbar>(Rect(0, h - kToolbarHeight, w, kToolbarHeight));
    parts.toolbar->setBackgroundColor(Color::darkGrayColor());
    parts.toolbar->setAutoresizingMask(ui::FlexibleTopMargin | ui::FlexibleRightMargin);
    // The flexible space pushes delete and edit to the right end, leaving delete-all alone on the
    // left.
    parts.toolbar->setItems({ui::BarButtonItem::withCustomView(parts.deleteAllButton),
                             ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::FlexibleSpace),
                             ui::BarButtonItem::withCustomView(parts.deleteButton),
                             ui::BarButtonItem::withCustomView(parts.editButton)});
    view.addSubview(parts.toolbar);
    return parts;
}

// Both states set the title, title colour and background, so the button never keeps the other
// state's look. The idle colours match makeOptionButton's grey and dark grey.
void setEditLook(ui::Button& button, bool editing, const std::string& idleTitle) {
    button.setTitle(editing ? "編集終了" : idleTitle);
    button.setTitleColor(editing ? Color::whiteColor() : Color::darkGrayColor());
    button.setBackgroundColor(editing ? kEditingOrange : kButtonGrey);
}

void setEditing(const Parts& parts, bool editing, const std::string& idleTitle) {
    setEditLook(*parts.editButton, editing, idleTitle);
    parts.deleteButton->setHidden(!editing);
    parts.tableView->setEditing(editing, true);
}

}  // namespace EditableTablePanel
