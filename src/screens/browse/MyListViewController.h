#pragma once
// One mylist's movies: the user's default list, one of the user's own lists, or another
// user's public mylist. The toolbar button loads it again.

#include <string>

#include "screens/browse/ListScreenViewController.h"

class MyListViewController : public ListScreenViewController {
public:
    MyListViewController();

    const std::string& groupId() const { return groupId_; }
    void setGroupId(std::string id) { groupId_ = std::move(id); }
    bool userMylist() const { return userMylist_; }
    void setUserMylist(bool u) { userMylist_ = u; }
    const foundation::Value& mylistItems() const { return mylistItems_; }
    const std::shared_ptr<ui::Button>& reloadLabel() const { return reloadLabel_; }
    void doReload(ui::Button&) { reloadList(); }

    // "YYYY/MM/dd HH:mm" of Unix seconds in the device's time zone, as the other lists show times.
    static std::string dateText(const foundation::Value& unixSeconds);
    // "%02d:%02d:%02d" of a length in seconds.
    static std::string lengthText(const foundation::Value& seconds);
    static const char* const kBadGroupMessage;

protected:
    foundation::Value requestParams() override;
    Fetched fetch(const foundation::Value& params) override;
    void storeResult(const foundation::Value& result) override;
    int itemCount() const override { return static_cast<int>(mylistItems_.size()); }
    void clearItems() override { mylistItems_ = foundation::Value(foundation::Array{}); }
    std::string thumbnailURL(int row) const override;
    void fillCell(RankingCell& cell, int row) override;
    std::vector<std::shared_ptr<ui::View>> extraToolbarViews() override;
    std::string requestRefusal() const override;

private:
    std::string groupId_;
    bool userMylist_ = false;
    foundation::Value mylistItems_ = foundation::Value(foundation::Array{});
    std::shared_ptr<ui::Button> reloadLabel_;
};
