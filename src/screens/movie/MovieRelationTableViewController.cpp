/*
 * Runs the related-movies pane as a paged list screen. It supplies the request parameters (page,
 * sort kind, direction, movie id), fetches through WebRequest::getMovieRelation, appends each
 * page's items and moves the page cursor on; cells are filled from the stored items. The two
 * toolbar options come from makeOptions, and their current keys feed sortType and sortOrder.
 * Setting currentPage_ and nextPage_ back to "1" before a reload starts the list over, and
 * hasMorePages holds while the two differ. A row tap may switch the side bar to the ranking
 * section before the tap reaches the list screen.
 */
#include "screens/movie/MovieRelationTableViewController.h"


#include "core/ServiceRecords.h"
#include "core/UtilEx.h"
#include "core/WebRequest.h"
#include "platform/foundation/RegularExpression.h"
#include "screens/browse/MyListViewController.h"
#include "screens/movie/MovieDetailViewController.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SideBarTableViewController.h"
#include "screens/shell/SlideViewController.h"

using foundation::Value;
using graphics::Rect;

namespace {
// Returned by reference from sortType and sortOrder when an option is missing, so it must outlive
// the call; a temporary would leave the caller a dangling reference.
const std::string kNone;
// Copied rather than assigned from a literal, which GCC 12 at -O3 takes for an oversized copy.
const std::string kFirstPage = "1";
}  // namespace

MovieRelationTableViewController::MovieRelationTableViewController() = default;

std::vector<OptionListItem> MovieRelationTableViewController::typeCategory() {
    // The second member of each pair is the key sent as the sort parameter; the first is the text
    // shown in the picker and on the button.
    return {{"おすすめ度", "p"}, {"コメント数", "r"}, {"再生数", "v"}, {"投稿日時", "f"}, {"マイリスト登録数", "m"}};
}

std::vector<OptionListItem> MovieRelationTableViewController::orderCategory() { return {{"降順", "d"}, {"昇順", "a"}}; }

// The order of the returned options fixes their indices: kind at 0 and direction at 1, which
// sortType, sortOrder, the two condition buttons and openOption(0) and openOption(1) all rely on.
std::vector<ListScreenViewController::Option> MovieRelationTableViewController::makeOptions() {
    Option type;
    type.tag = kTypeOptionTag;
    type.configKey = "SORT_RELATION_TYPE";
    type.format = "種類: %@";
    type.items = typeCategory();
    type.pickerSize = {200, 180};
    type.buttonWidth = 140;
    type.pickerShowsSavedKey = true;
    Option order;
    order.tag = kOrderOptionTag;
    order.configKey = "SORT_RELATION_ORDER";
    order.format = "順番: %@";
    order.items = orderCategory();
    order.pickerSize = {120, 72};
    order.buttonWidth = 80;
    order.pickerShowsSavedKey = true;
    return {type, order};
}

const std::string& MovieRelationTableViewController::sortType() const {
    // Before the options exist this yields "", so a request made then carries an empty sort.
    return options().size() > 0 ? options()[0].currentKey : kNone;
}

const std::string& MovieRelationTableViewController::sortOrder() const {
    return options().size() > 1 ? options()[1].currentKey : kNone;
}

std::shared_ptr<ui::Button> MovieRelationTableViewController::conditionTypeLabel() const {
    return options().size() > 0 ? options()[0].button : nullptr;
}

std::shared_ptr<ui::Button> MovieRelationTableViewController::conditionOrderLabel() const {
    return options().size() > 1 ? options()[1].button : nullptr;
}

// Pages opened from the rows go to the current section, except when it is the browser, tasks or
// information section; those give the ranking section instead.
int MovieRelationTableViewController::movieGroupTag() const {
    const int current = ListScreenViewController::movieGroupTag();
    return holdsNoMoviePages(current) ? GROUP_TAG_RANKING : current;
}

bool MovieRelationTableViewController::holdsNoMoviePages(int groupTag) {
    return groupTag == GROUP_TAG_BROWSER || groupTag == GROUP_TAG_TASKS || groupTag == GROUP_TAG_INFORMATION;
}

// A null panel, or any panel that is no movie page, gives "".
std::string MovieRelationTableViewController::movieIdOfPage(const std::shared_ptr<ui::ViewController>& panel) {
    auto page = std::dynamic_pointer_cast<MovieDetailViewController>(panel);
    return page ? page->movieId() : std::string();
}

void MovieRelationTableViewController::viewDidLoad() {
    relationItems_ = Value(foundation::Array{});
    // The first movie is the one on top of the current section, when that is a movie page.
    auto container = slideViewController();
    // Only taken when no movie was handed over before the view loaded, and only when the current
    // section can hold movie pages.
    if (movieId_.empty() && container && !holdsNoMoviePages(container->currentGroupTag()))
        movieId_ = movieIdOfPage(container->getViewController(1));
    auto v = view();
    // The pane's frame is in place before the list screen's own viewDidLoad runs.
    v->setFrame(Rect(0, 0, kPaneWidth, UtilEx::sizeInOrientation().height));
    ListScreenViewController::viewDidLoad();
    v->layer().setBorderColor(graphics::Color::blackColor());
    v->layer().setBorderWidth(1);
}

void MovieRelationTableViewController::callWebRequest() {
    // Both cursors at "1" make the next request ask for page 1 and hasMorePages false; before the
    // view is loaded nothing more happens here.
    currentPage_ = kFirstPage;
    nextPage_ = kFirstPage;
    if (isViewLoaded()) reloadList();
}

void MovieRelationTableViewController::optionChanged(Option&) {
    currentPage_ = kFirstPage;
    nextPage_ = kFirstPage;
    // Without a movie the list is only emptied (the load asks for nothing).
    reloadList();
}

// nextPage_ is the page asked for, so after storeResult has advanced it the next load asks for the
// following page.
Value MovieRelationTableViewController::requestParams() {
    return Value::dict({{RequestParams::page, nextPage_},
                        {RequestParams::sort, sortType()},
                        {RequestParams::order, sortOrder()},
                        {RequestParams::movieId, movieId_}});
}

ListScreenViewController::Fetched MovieRelationTableViewController::fetch(const Value& params) {
    Fetched out;
    out.value = WebRequest::getMovieRelation(params);
    return out;
}

// A result without an item array appends nothing and leaves both cursors as they were. Otherwise,
// for example, with both at "1": currentPage_ stays "1" and nextPage_ becomes what followingPage
// gives; "2" keeps paging, while getting "1" back makes hasMorePages false.
void MovieRelationTableViewController::storeResult(const Value& result) {
    const Value& items = result[SearchPage::items];
    if (!items.isArray()) return;
    for (const Value& item : items.arr()) relationItems_.append(item);
    currentPage_ = nextPage_;
    nextPage_ = followingPage(currentPage_, result[SearchPage::nextPage]);
}

// The row is not checked here; callers pass rows below itemCount.
std::string MovieRelationTableViewController::thumbnailURL(int row) const {
    return relationItems_[row][RelationItem::thumbnail].str();
}

std::string MovieRelationTableViewController::timeText(const Value& unixSeconds) {
    return UtilEx::japanTimeText(unixSeconds, "YYYY年MM月dd日 HH:mm:ss");
}

std::string MovieRelationTableViewController::lengthText(const Value& seconds) {
    return MyListViewController::lengthText(seconds);
}

std::string MovieRelationTableViewController::movieIdOfURL(const std::string& url) {
    // Everything after the first "/watch/" up to the end is taken, so "/watch/sm9" gives "sm9"; an
    // address without "/watch/" gives "".
    static const foundation::RegularExpression watch("/watch/(.+)$");
    auto match = watch.firstMatch(url);
    return match ? match->text(1) : std::string();
}

void MovieRelationTableViewController::fillCell(RankingCell& cell, int row) {
    const Value& item = relationItems_[row];
    // A cell made without its interface file has no labels, so each label is set only when it
    // exists.
    auto set = [](const std::shared_ptr<ui::Label>& label, const std::string& text) {
        if (label) label->setText(text);
    };
    set(cell.titleLabel(), UtilEx::htmlEntityDecode(item[RelationItem::title].str()));
    set(cell.dateLabel(), timeText(item[RelationItem::time]));
    set(cell.viewCounterLabel(), UtilEx::numberFormatFromString(item[RelationItem::view].str()));
    set(cell.commentNumLabel(), UtilEx::numberFormatFromString(item[RelationItem::comment].str()));
    set(cell.mylistCounterLabel(), UtilEx::numberFormatFromString(item[RelationItem::mylist].str()));
    set(cell.durationLabel(), lengthText(item[RelationItem::length]));
    // The id stored on the cell is what didSelectRowAtIndexPath reads back to decide on the
    // section switch.
    cell.setMovieId(movieIdOfURL(item[RelationItem::url].str()));
}

void MovieRelationTableViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // Holds the pane for the whole call, since the list screen's handling of the tap may change
    // what the container holds.
    auto keep = shared_from_this();
    // Rows past the items skip the section switch but still reach the list screen below.
    if (p.row >= 0 && p.row < itemCount()) {
        auto cell = std::dynamic_pointer_cast<RankingCell>(table.cellForRowAtIndexPath(p));
        auto container = slideViewController();
        // A row without a movie id opens nothing, so it switches no section either.
        if (cell && container && UtilEx::isAcceptedMovieId(cell->movieId()) &&
            holdsNoMoviePages(container->currentGroupTag())) {
            // Without the app delegate or its side bar the section stays as it is.
            auto app = OrnivoAppDelegate::shared();
            if (auto sideBar = app ? app->sideBarTableViewController() : nullptr)
                sideBar->activeSlideViewWithGroupTag(GROUP_TAG_RANKING);
        }
    }
    ListScreenViewController::didSelectRowAtIndexPath(table, p);
}
