#pragma once
// The base of the settings pages made of option rows: switches that store their key at
// once, and list rows that push a single-choice list whose choice is stored when the page
// shows again.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableViewController.h"
#include "screens/shell/OptionListViewController.h"

class OptionSettingViewController : public ui::TableViewController, public ui::TableViewRowHeightDelegate {
public:
    enum class RowKind { Switch, List };
    struct Row {
        std::string label;
        RowKind kind;
        std::string key;
        std::vector<OptionListItem> choices;  // list rows
    };

    OptionSettingViewController(ui::TableViewStyle style, std::vector<Row> rows);

    const std::vector<Row>& rows() const { return rows_; }
    const std::shared_ptr<OptionListViewController>& optionListViewController() const { return optionListViewController_; }
    // Stores the choice of the list pushed last under its row's key and shows it.
    void saveSettings();

    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(rows_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return 44; }

protected:
    // The label shown for a list row's stored value; "" when no choice matches.
    virtual std::string valueText(const Row& row) const;
    // Called after a list's choice was stored under the key (with the value stored before).
    virtual void didStore(const Row& /*row*/, const std::string& /*previous*/, const std::string& /*now*/) {}

private:
    std::vector<Row> rows_;
    std::shared_ptr<OptionListViewController> optionListViewController_;
};
