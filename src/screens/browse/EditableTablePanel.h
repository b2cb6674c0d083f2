#pragma once
// The panels that list stored rows with an edit mode (the search history, the task list): a
// 500-wide white view with a plain table over a 44-high dark toolbar holding
// [delete all] … [delete] [edit]. In the edit mode rows are marked for deletion, the delete
// button shows and the edit button reads "編集終了" in orange.

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"

namespace EditableTablePanel {

constexpr double kWidth = 500;
constexpr double kToolbarHeight = 44;

struct Parts {
    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::Toolbar> toolbar;
    std::shared_ptr<ui::Button> editButton, deleteButton, deleteAllButton;
};

struct Button {
    std::string title;
    ui::Control::Action action;
};

// Sizes the panel's view and adds the table (rows marked several at once while editing) and
// the toolbar with its three buttons; the delete button starts hidden.
Parts build(ui::View& view, const std::shared_ptr<ui::TableViewDataSource>& dataSource,
            const std::shared_ptr<ui::TableViewDelegate>& delegate, Button deleteAll, Button remove, Button edit);

// The edit button in or out of the edit mode; idleTitle is its title outside it.
void setEditLook(ui::Button& button, bool editing, const std::string& idleTitle);

// Enters or leaves the edit mode: the edit button's look, the delete button, the table.
void setEditing(const Parts& parts, bool editing, const std::string& idleTitle);

// A button action that calls the screen's member while the screen lives.
template <class Screen>
ui::Control::Action action(std::weak_ptr<Screen> screen, void (Screen::*fn)(ui::Control&)) {
    return [screen = std::move(screen), fn](ui::Control& c) {
        if (auto s = screen.lock()) ((*s).*fn)(c);
    };
}

}  // namespace EditableTablePanel
