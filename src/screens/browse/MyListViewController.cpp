/*
 * Loads one mylist's movies and shows each as a ranking cell. requestRefusal checks groupId_
 * before any request. requestParams copies the group id, the stored account and userMylist_ into
 * the params, and fetch picks the request from the flag in those params. storeResult appends the
 * returned items, and fillCell turns their raw values into text: dates and lengths through the
 * static helpers, counts through asShown, and decoded titles.
 */
#include "screens/browse/MyListViewController.h"

#include <cstdio>

#include "core/ServiceRecords.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/WebRequest.h"
#include "screens/browse/MyListTableViewController.h"

using foundation::Value;

const char* const MyListViewController::kBadGroupMessage = "マイリストの番号が正しくありません";

namespace {

// Counts may come as strings or numbers, and anything else shows as empty; the number 1234 shows
// as "1234".
std::string asShown(const Value& v) {
    if (v.isString()) return v.str();
    if (v.isNumber()) return std::to_string(v.intValue());
    return {};
}

// Accepts 1 to 20 decimal digits: "12345" passes, while "12a" and the empty string fail.
bool digitsOnly(const std::string& s) {
    return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

MyListViewController::MyListViewController() = default;

std::string MyListViewController::dateText(const Value& unixSeconds) {
    return UtilEx::japanTimeText(unixSeconds, "YYYY/MM/dd HH:mm");
}

std::string MyListViewController::lengthText(const Value& seconds) {
    // A missing or non-integer value shows as 00:00:00. For example, 3725 seconds gives 1, 2 and
    // 5, so "01:02:05". Hours do not wrap, so 90000 gives "25:00:00".
    std::int64_t n = UtilEx::integerValue(seconds).value_or(0);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(n / 3600),
                  static_cast<long long>((n / 60) % 60), static_cast<long long>(n % 60));
    return text;
}

std::vector<std::shared_ptr<ui::View>> MyListViewController::extraToolbarViews() {
    reloadLabel_ = makeReloadButton(std::static_pointer_cast<ListScreenViewController>(shared_from_this()));
    return {reloadLabel_};
}

std::string MyListViewController::requestRefusal() const {
    // The id goes into the request's path: a public list's is digits only, an own list's
    // digits or the default list's name.
    if (digitsOnly(groupId_)) return {};
    // The default name is accepted only when userMylist_ is false; any other non-digit id is
    // refused with kBadGroupMessage.
    if (!userMylist_ && groupId_ == MyListTableViewController::kDefaultGroupId) return {};
    return kBadGroupMessage;
}

Value MyListViewController::requestParams() {
    Value account = UserConfig::getNicoAccount();
    return Value::dict({{RequestParams::groupId, groupId_},
                        {RequestParams::username, account["USERNAME"]},
                        {RequestParams::password, account["PASSWORD"]},
                        {"userMylist", userMylist_}});
}

ListScreenViewController::Fetched MyListViewController::fetch(const Value& params) {
    // The choice is read from the params' copy of the screen's state, not the screen.
    return {params["userMylist"].boolValue() ? WebRequest::getUserMyList(params) : WebRequest::getMyList(params), false};
}

// A non-array result adds nothing and leaves what was already stored.
void MyListViewController::storeResult(const Value& result) {
    if (!result.isArray()) return;
    for (const Value& item : result.arr()) mylistItems_.append(item);
}

// row is used unchecked, so it must lie below itemCount().
std::string MyListViewController::thumbnailURL(int row) const { return mylistItems_[row][MyListItem::thumbnail_url].str(); }

void MyListViewController::fillCell(RankingCell& cell, int row) {
    const Value& item = mylistItems_[row];
    cell.setTexts(UtilEx::htmlEntityDecode(item[MyListItem::title].str()), dateText(item[MyListItem::first_retrieve]),
                  asShown(item[MyListItem::view_counter]), asShown(item[MyListItem::num_res]),
                  asShown(item[MyListItem::mylist_counter]), lengthText(item[MyListItem::length_seconds]));
    cell.setMovieId(item[MyListItem::watch_id].str());
}
