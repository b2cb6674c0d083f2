#pragma once
// One ranking: a category in a period and by a target, read from the service's ranking
// feed. The two toolbar buttons choose the period and the target; both are remembered.

#include <string>

#include "screens/browse/ListScreenViewController.h"

class MovieRankingListViewController : public ListScreenViewController {
public:
    static constexpr int kTimeTag = 1;
    static constexpr int kTargetTag = 2;

    const std::string& category() const { return category_; }
    void setCategory(std::string c) { category_ = std::move(c); }
    const std::string& sortTime() const;
    const std::string& sortTarget() const;
    // Null before the first answer and after a failure.
    const foundation::Value& rankingItems() const { return rankingItems_; }
    static const std::vector<OptionListItem>& timeCategory();
    static const std::vector<OptionListItem>& targetCategory();
    std::shared_ptr<ui::Button> conditionTimeLabel() const;
    std::shared_ptr<ui::Button> conditionTargetLabel() const;
    void doConditionTime(ui::Button&) { openOption(1); }
    void doConditionTarget(ui::Button&) { openOption(0); }

protected:
    foundation::Value requestParams() override;
    Fetched fetch(const foundation::Value& params) override;
    void storeResult(const foundation::Value& result) override { rankingItems_ = result; }
    int itemCount() const override { return static_cast<int>(rankingItems_.size()); }
    void clearItems() override { rankingItems_ = foundation::Value(); }
    std::string thumbnailURL(int row) const override;
    void fillCell(RankingCell& cell, int row) override;
    std::vector<Option> makeOptions() override;
    int movieGroupTag() const override;

private:
    std::string category_;
    foundation::Value rankingItems_;
};
