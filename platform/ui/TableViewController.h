#pragma once
// A controller whose view is a table, and which is the table's data source and delegate.
// Subclasses override the data source and delegate calls they need. Subclasses that
// override viewWillAppear call this class's, which clears the selection as the platform
// does (unless clearsSelectionOnViewWillAppear is off) and loads a table not yet loaded.

#include <memory>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    ~TableViewController() override;

    TableViewStyle tableViewStyle() const { return style_; }
    // The table (the controller's view), loaded on first use.
    std::shared_ptr<TableView> tableView();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated);
    bool isEditing() const { return editing_; }

private:
    TableViewStyle style_;
    bool clearsSelection_ = true;
    bool editing_ = false;
    bool firstAppearance_ = true;
};

}  // namespace ui
