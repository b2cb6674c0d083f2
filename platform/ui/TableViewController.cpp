/*
 * Builds a table the size of the application frame as the controller's view and makes the
 * controller its data source and its delegate, each held weakly. loadView calls shared_from_this,
 * so the controller must already be owned by a shared_ptr when its view loads.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableViewController::~TableViewController() {
    // When a view was loaded, the table may live on after the controller, so its data source and
    // delegate are emptied here.
    if (isViewLoaded())
        if (auto t = std::dynamic_pointer_cast<TableView>(view())) {
            t->setDataSource({});
            t->setDelegate({});
        }
}

std::shared_ptr<TableView> TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::loadView() {
    auto table = std::make_shared<TableView>(Screen::main().applicationFrame(Application::shared().statusBarOrientation()), style_);
    table->setAutoresizingMask(FlexibleSize);
    auto self = std::static_pointer_cast<TableViewController>(shared_from_this());
    table->setDataSource(std::weak_ptr<TableViewDataSource>(std::static_pointer_cast<TableViewDataSource>(self)));
    table->setDelegate(std::weak_ptr<TableViewDelegate>(std::static_pointer_cast<TableViewDelegate>(self)));
    setView(table);
}

void TableViewController::viewWillAppear(bool animated) {
    auto table = tableView();
    if (!table) return;
    // Runs once: a table that already has sections at its first appearance is not reloaded.
    if (firstAppearance_) {
        firstAppearance_ = false;
        if (table->numberOfSections() == 0) table->reloadData();
    }
    if (clearsSelection_)
        for (auto& p : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath(p, animated);
}

void TableViewController::setEditing(bool editing, bool animated) {
    editing_ = editing;
    // The flag is kept even when no table can be had, and the table is told only when there is
    // one.
    if (auto t = tableView()) t->setEditing(editing, animated);
}

}  // namespace ui
