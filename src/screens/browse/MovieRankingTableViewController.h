#pragma once
// The ranking section's first panel: the 30 ranking categories. A tap opens that
// category's ranking as a new panel of the ranking group.

#include <memory>
#include <vector>

#include "platform/ui/TableViewController.h"
#include "screens/shell/OptionListViewController.h"
#include "screens/shell/SlideViewController.h"

class MovieRankingTableViewController : public ui::TableViewController {
public:
    explicit MovieRankingTableViewController(ui::TableViewStyle style = ui::TableViewStyle::Plain);

    // Not owned: the container owns this panel.
    std::shared_ptr<SlideViewController> slideViewController() const { return slideViewController_.lock(); }
    void setSlideViewController(const std::shared_ptr<SlideViewController>& c) { slideViewController_ = c; }
    const std::vector<OptionListItem>& categoryTitleArray() const { return categoryTitleArray_; }
    // The 30 categories [label, key], in menu order.
    static const std::vector<OptionListItem>& categories();

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(categoryTitleArray_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;

private:
    std::weak_ptr<SlideViewController> slideViewController_;
    std::vector<OptionListItem> categoryTitleArray_;
};
