#pragma once
// The mylist section's first panel: the default list first, then the user's own mylists in
// the service's order. A tap opens the list's movies as a new panel; the toolbar button
// loads the groups again.

#include "screens/browse/ListScreenViewController.h"

class MyListTableViewController : public ListScreenViewController {
public:
    static constexpr const char* kDefaultGroupId = "default";
    static constexpr const char* kDefaultGroupName = "とりあえずマイリスト";

    MyListTableViewController();

    const foundation::Value& mylistItems() const { return mylistItems_; }
    const std::shared_ptr<ui::Button>& reloadLabel() const { return reloadLabel_; }
    void doReload(ui::Button&) { reloadList(); }

    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;

protected:
    foundation::Value requestParams() override;
    Fetched fetch(const foundation::Value& params) override;
    void storeResult(const foundation::Value& result) override;
    int itemCount() const override { return static_cast<int>(mylistItems_.size()); }
    void clearItems() override { mylistItems_ = foundation::Value(foundation::Array{}); }
    std::string thumbnailURL(int) const override { return {}; }
    void fillCell(RankingCell&, int) override {}
    std::shared_ptr<ui::TableViewCell> makeItemCell(ui::TableView& table, int row) override;
    std::vector<std::shared_ptr<ui::View>> extraToolbarViews() override;
    double rowHeight() const override { return ui::TableView::kDefaultRowHeight; }

private:
    foundation::Value mylistItems_ = foundation::Value(foundation::Array{});
    std::shared_ptr<ui::Button> reloadLabel_;
};

// The reload button of the mylist screens.
std::shared_ptr<ui::Button> makeReloadButton(const std::shared_ptr<ListScreenViewController>& screen);
