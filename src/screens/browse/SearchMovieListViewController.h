#pragma once
// The movies one keyword or tag search finds, page by page: the first page behind the
// placeholder, each further one when the loading row at the end is built. The sort button
// reorders the search from page 1 and remembers the order.

#include <string>

#include "screens/browse/ListScreenViewController.h"

class SearchMovieListViewController : public ListScreenViewController {
public:
    SearchMovieListViewController();

    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string t) { searchText_ = std::move(t); }
    // 0 keyword, 1 tag; −1 until the opener sets it, read as keyword.
    int selectedSegmentIndex() const { return selectedSegmentIndex_; }
    void setSelectedSegmentIndex(int i) { selectedSegmentIndex_ = i; }
    const std::string& currentPage() const { return currentPage_; }
    const std::string& nextPage() const { return nextPage_; }
    const foundation::Value& searchItems() const { return searchItems_; }
    const std::string& conditionSort() const;
    std::shared_ptr<ui::Button> conditionSortLabel() const;
    static std::vector<OptionListItem> sortCategory();
    // The results address of a search type (keyword for anything but 1).
    static std::string strTargets(int selectedSegmentIndex);
    void doConditionSort(ui::Button&) { openOption(0); }

    void viewDidLoad() override;

protected:
    foundation::Value requestParams() override;
    Fetched fetch(const foundation::Value& params) override;
    void storeResult(const foundation::Value& result) override;
    int itemCount() const override { return static_cast<int>(searchItems_.size()); }
    void clearItems() override { searchItems_ = foundation::Value(foundation::Array{}); }
    std::string thumbnailURL(int row) const override;
    void fillCell(RankingCell& cell, int row) override;
    std::vector<Option> makeOptions() override;
    void optionChanged(Option& option) override;
    bool hasMorePages() const override { return currentPage_ != nextPage_; }
    bool isPaged() const override { return true; }

private:
    std::string searchText_;
    int selectedSegmentIndex_ = -1;
    std::string currentPage_ = "1";
    std::string nextPage_ = "1";
    foundation::Value searchItems_ = foundation::Value(foundation::Array{});
};
