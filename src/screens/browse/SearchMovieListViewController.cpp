/*
 * Runs one keyword or tag search as a paged list. requestParams builds each request from the
 * search text, the search type, the sort key and nextPage_, and fetch passes it to the movie
 * search request. storeResult appends each page's items to searchItems_ and moves the page pair
 * on; cells and thumbnails then read searchItems_ by row. hasMorePages compares currentPage_ with
 * nextPage_, so both go back to page 1 whenever a fresh search starts (on load, or after a new
 * sort order).
 */
#include "screens/browse/SearchMovieListViewController.h"

#include "core/ServiceRecords.h"
#include "core/ServiceURLs.h"
#include "core/UtilEx.h"
#include "core/WebRequest.h"

using foundation::Value;

namespace {

// The empty sort key returned by reference when the screen has no option; a namespace-level
// string, so the returned reference stays valid.
const std::string kNone;
// Copied rather than assigned from a literal, which GCC 12 at -O3 takes for an oversized copy.
const std::string kFirstPage = "1";

}  // namespace

SearchMovieListViewController::SearchMovieListViewController() = default;

// Each row of the array is a pair: element 0 becomes the item's title and element 1 its key, the
// value the search request sends as its sort.
std::vector<OptionListItem> SearchMovieListViewController::sortCategory() {
    std::vector<OptionListItem> out;
    const Value choices = UtilEx::sortCategoryArray();
    for (const Value& row : choices.arr()) out.push_back({row[0].str(), row[1].str()});
    return out;
}

// Only 1 picks the tag address; 0, the unset −1 and any other value give the keyword address.
std::string SearchMovieListViewController::strTargets(int selectedSegmentIndex) {
    return ServiceURLs::ServiceSiteURL() + (selectedSegmentIndex == 1 ? "/tag/" : "/search/");
}

const std::string& SearchMovieListViewController::conditionSort() const {
    return options().empty() ? kNone : options()[0].currentKey;
}

std::shared_ptr<ui::Button> SearchMovieListViewController::conditionSortLabel() const {
    return options().empty() ? nullptr : options()[0].button;
}

// Items and pages are reset before the base's viewDidLoad runs, so anything done on load sees an
// empty list and page 1.
void SearchMovieListViewController::viewDidLoad() {
    searchItems_ = Value(foundation::Array{});
    currentPage_ = kFirstPage;
    nextPage_ = kFirstPage;
    ListScreenViewController::viewDidLoad();
}

std::vector<ListScreenViewController::Option> SearchMovieListViewController::makeOptions() {
    Option sort;
    sort.tag = 0;  // the screen's only option
    sort.configKey = "SORT_SEARCH";
    sort.format = "表示順: %@";
    sort.items = sortCategory();
    sort.pickerSize = {260, 430};
    sort.buttonWidth = 200;
    // Another results screen may have saved another order since this one opened.
    sort.pickerShowsSavedKey = true;
    return {sort};
}

// The reordered search starts again from page 1; the pages are reset before reloadList so its
// request asks for page 1.
void SearchMovieListViewController::optionChanged(Option&) {
    currentPage_ = kFirstPage;
    nextPage_ = kFirstPage;
    reloadList();
}

Value SearchMovieListViewController::requestParams() {
    return Value::dict({{RequestParams::url, strTargets(selectedSegmentIndex_)},
                        {RequestParams::searchText, searchText_},
                        {RequestParams::page, nextPage_},
                        {RequestParams::sort, conditionSort()}});
}

ListScreenViewController::Fetched SearchMovieListViewController::fetch(const Value& params) {
    Fetched out;
    out.value = WebRequest::getMovieSearch(params, &out.busy);
    return out;
}

// A result without an item array changes nothing, pages included. Otherwise, with currentPage_ "1"
// and nextPage_ "2", storing page 2 gives currentPage_ "2" and nextPage_ whatever followingPage
// derives from "2" and the result's next page; when that is "2" again, hasMorePages turns false.
void SearchMovieListViewController::storeResult(const Value& result) {
    const Value& items = result[SearchPage::items];
    if (!items.isArray()) return;
    for (const Value& item : items.arr()) searchItems_.append(item);
    currentPage_ = nextPage_;
    nextPage_ = followingPage(currentPage_, result[SearchPage::nextPage]);
}

std::string SearchMovieListViewController::thumbnailURL(int row) const {
    return searchItems_[row][SearchItem::thumbUrl].str();
}

// The title's HTML entities are decoded; the counts go in as views, comments, mylists, the order
// setTexts takes them in.
void SearchMovieListViewController::fillCell(RankingCell& cell, int row) {
    const Value& item = searchItems_[row];
    cell.setTexts(UtilEx::htmlEntityDecode(item[SearchItem::title].str()), item[SearchItem::posted].str(),
                  item[SearchItem::viewCounter].str(), item[SearchItem::commentNum].str(),
                  item[SearchItem::mylistCounter].str(), item[SearchItem::duration].str());
    cell.setMovieId(item[SearchItem::movieId].str());
}
