// The mylist screens against the local service: the groups list with the default list in
// front (signed in or not), reloads that never double it, a group's movies through the own
// list's request, public mylists through theirs, group ids checked before they reach a path,
// and the rows' texts with dates in the device's time zone.
#include "BrowseTestFixture.h"
#include "core/ServiceRecords.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/ui/Label.h"
#include "screens/movie/MovieDetailViewController.h"
#include "screens/browse/MyListTableViewController.h"
#include "screens/browse/MyListViewController.h"
#include "tests/fake_service/SampleCatalog.h"

namespace browsetest {
namespace {

// Walks the view tree depth first from root and returns true at the first Label whose text equals
// the given text exactly. A match anywhere under root counts, including a message outside the
// screen under test.
bool showsText(ui::View& root, const std::string& text) {
    if (auto* label = dynamic_cast<ui::Label*>(&root); label && label->text() == text) return true;
    for (auto& v : root.subviews())
        if (showsText(*v, text)) return true;
    return false;
}

// Adds to the browse fixture the helpers the mylist tests share. It also restores the device time
// zone that one test changes.
class MyListTest : public BrowseTest {
protected:
    // The zone is restored before the base teardown, so a zone set in one test cannot shift the
    // date texts of the next.
    void TearDown() override {
        foundation::locale::setCurrentTimeZone(savedZone_);
        BrowseTest::TearDown();
    }
    // Switches the side bar to the mylist group and takes the slide's first panel as the groups
    // screen. EXPECT is used instead of ASSERT because gtest's ASSERT macros only return from void
    // functions. On a failed cast, callers get nullptr and must check it.
    std::shared_ptr<MyListTableViewController> openGroups() {
        delegate_->sideBarTableViewController()->activeSlideViewWithGroupTag(GROUP_TAG_MYLIST);
        auto groups = std::dynamic_pointer_cast<MyListTableViewController>(slide().getFirstViewController());
        EXPECT_TRUE(groups);
        if (groups) {
            // Waits only when the cast succeeded. The wait ends once the first load is over,
            // whatever its outcome.
            EXPECT_TRUE(waitUntil([&] { return !groups->isLoading(); }));
        }
        return groups;
    }
    // The names as the rows show them.
    std::vector<std::string> names(MyListTableViewController& groups) {
        std::vector<std::string> out;
        auto table = groups.tableView();
        for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
            auto cell = table->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
            out.push_back(cell ? cell->textLabel()->text() : "(no cell)");
        }
        return out;
    }
    // Builds a list screen directly instead of through the groups table, so any group id,
    // malformed ones included, can be tried. The kind and the id are set before view(), so the
    // first load sees both.
    std::shared_ptr<MyListViewController> openList(const std::string& groupId, bool userMylist) {
        auto list = std::make_shared<MyListViewController>();
        list->setUserMylist(userMylist);
        list->setGroupId(groupId);
        list->setTitle("マイリスト(" + groupId + ")");
        // Pushed onto whichever group is current, without animation. view() then loads the view,
        // and the load it starts is awaited until isLoading turns false.
        slide().addSlideViewController(list, slide().currentGroupTag(), false);
        list->view();
        EXPECT_TRUE(waitUntil([&] { return !list->isLoading(); }));
        return list;
    }
    // Read when the fixture is constructed, before the test body can change the zone.
    std::string savedZone_ = foundation::locale::currentTimeZone();
};

// Without signIn the groups list holds one row, the default list. A reload must empty the rows at
// once and then refill exactly one, so the default entry is never put in front twice.
TEST_F(MyListTest, WithoutAnAccountOnlyTheDefaultListIsListedAndReloadNeverDoublesIt) {
    launch();
    auto groups = openGroups();
    EXPECT_EQ(groups->title(), "マイリスト一覧");
    ASSERT_EQ(groups->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_EQ(groups->mylistItems()[0][MyListGroup::id].str(), "default");
    auto cell = groups->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "とりあえずマイリスト");
    EXPECT_EQ(cell->imageView()->imageName(), "255-box.png");
    EXPECT_EQ(groups->tableView()->rowHeight(), 44);
    EXPECT_EQ(groups->reloadLabel()->currentTitle(), "再読み込み");
    groups->reloadLabel()->tap();
    // Checked right after the tap, before the run loop advances, so this sees the state the tap
    // itself left.
    EXPECT_EQ(groups->tableView()->numberOfRowsInSection(0), 0) << "emptied before the new load";
    ASSERT_TRUE(waitUntil([&] { return !groups->isLoading(); }));
    EXPECT_EQ(groups->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(MyListTest, SignedInTheGroupsFollowTheDefaultListAndATapOpensAGroupsMovies) {
    signIn();
    launch();
    auto groups = openGroups();
    // The account's groups follow the default row in the order the service sends them.
    EXPECT_EQ(names(*groups), (std::vector<std::string>{"とりあえずマイリスト", "お気に入り", "作業用BGM", "あとで見る & 保存"}));
    groups->reloadLabel()->tap();
    ASSERT_TRUE(waitUntil([&] { return !groups->isLoading(); }));
    // Four after a reload: the default entry is not added again on top of the account's three
    // groups.
    EXPECT_EQ(names(*groups).size(), 4u);

    // Cleared so the request count below sees only the load caused by the row tap.
    service().clearRequests();
    ASSERT_TRUE(ui::TestDriver().tapRow(*groups->tableView(), ui::IndexPath::forRow(1, 0)));
    auto list = topPanel<MyListViewController>(GROUP_TAG_MYLIST);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "お気に入り");
    EXPECT_EQ(list->groupId(), "101");
    // A group opened from the groups screen is an own list. Its movies are therefore asked through
    // /api/mylist/list, with the id as the group_id form field rather than in the path.
    EXPECT_FALSE(list->userMylist());
    ASSERT_TRUE(waitUntil([&] { return !list->isLoading(); }));
    auto asked = service().requests("/api/mylist/list");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].form()["group_id"], "101");
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 20);
    EXPECT_EQ(list->tableView()->rowHeight(), 105);
    // Lets the thumbnail downloads finish so the first cell has its picture.
    ASSERT_TRUE(settle());
    auto cell = movieCell(*list->tableView(), 0);
    ASSERT_TRUE(cell && cell->imageView()->image()) << "thumbnails as in every movie list";

    // The default list asks its own address; a row opens its movie in the mylist group.
    auto defaults = openList("default", false);
    // The id "default" sends its request to /api/deflist/list, not to the mylist request checked
    // above.
    EXPECT_EQ(count("/api/deflist/list"), 1u);
    EXPECT_EQ(defaults->tableView()->numberOfRowsInSection(0), 15);
    auto row = movieCell(*defaults->tableView(), 0);
    std::string id = row->movieId();
    ASSERT_TRUE(ui::TestDriver().tapRow(*defaults->tableView(), ui::IndexPath::forRow(0, 0)));
    auto page = topPanel<MovieDetailViewController>(GROUP_TAG_MYLIST);
    ASSERT_TRUE(page);
    // The pushed page must carry the movie id that the tapped cell held.
    EXPECT_EQ(page->movieId(), id);
}

// Shows that the same number is a different list depending on the kind. As an own list, 102 goes
// to /api/mylist/list and nothing under /mylist/. As a public list it goes to /mylist/102. Ids
// that fail the check send nothing at all.
TEST_F(MyListTest, APublicMylistUsesItsOwnRequestAndAGroupIdThatIsNoNumberAsksNothing) {
    signIn();
    launch();
    service().clearRequests();
    auto mine = openList("102", false);
    EXPECT_EQ(count("/api/mylist/list"), 1u);
    EXPECT_EQ(count("/mylist/"), 0u);
    auto theirs = openList("102", true);
    EXPECT_EQ(count("/mylist/102"), 1u) << "a public list of the same number is another list";
    EXPECT_EQ(theirs->tableView()->numberOfRowsInSection(0), 10);

    // Each id breaks a different rule: path characters, the default list's name (valid only for an
    // own list), an empty id, and full-width digits, which are digits in Unicode but not ASCII.
    const char* bad[] = {"12/../34", "default", "", "１２"};
    // Settling first keeps late requests from the earlier screens from landing after
    // clearRequests.
    ASSERT_TRUE(settle());
    for (const char* id : bad) {
        service().clearRequests();
        auto list = openList(id, true);
        EXPECT_EQ(service().requests().size(), 0u) << id;
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0) << id;
        EXPECT_FALSE(list->view()->viewWithTag(VIEW_TAG_LOADING)) << id;
        // The message is looked for from the root view, since it need not sit inside the list's
        // own view.
        EXPECT_TRUE(showsText(*OrnivoAppDelegate::rootView(), MyListViewController::kBadGroupMessage)) << id;
        // Runs the main loop 3 ahead so whatever the message scheduled has run before the next id
        // is tried.
        foundation::RunLoop::main().advance(3);
    }
}

TEST_F(MyListTest, RowsShowDecodedTitlesCountsAsSentLengthsAndDatesInJapanTime) {
    // New York makes the device zone differ from Tokyo, so a date built in the device's zone would
    // show a different text.
    foundation::locale::setCurrentTimeZone("America/New_York");
    signIn();
    launch();
    auto list = openList("default", false);
    ASSERT_GT(list->tableView()->numberOfRowsInSection(0), 0);
    const Value& item = list->mylistItems()[0];
    auto cell = movieCell(*list->tableView(), 0);
    ASSERT_TRUE(cell);
    // The expectations come from the sample movie found by the row's watch_id, not from the cell,
    // so a wrong cell text cannot agree with itself.
    const auto* movie = fakeservice::findSampleMovie(item[MyListItem::watch_id].str());
    ASSERT_TRUE(movie);
    EXPECT_EQ(cell->titleLabel()->text(), movie->title);
    EXPECT_EQ(cell->viewCounterLabel()->text(), std::to_string(movie->views));
    // The service's own time, as every other screen shows it, not the device's.
    foundation::DateFormatter japan("yyyy/MM/dd HH:mm", "", "Asia/Tokyo");
    foundation::DateFormatter local("yyyy/MM/dd HH:mm", "", "America/New_York");
    foundation::Date posted{double(movie->posted)};
    EXPECT_EQ(cell->dateLabel()->text(), japan.stringFromDate(posted));
    // Guards that the two zones give different texts for this date, so the equality above does not
    // pass by coincidence.
    EXPECT_NE(cell->dateLabel()->text(), local.stringFromDate(posted));
    // 1173108780 seconds is 2007/03/05 15:33 UTC. Adding nine hours for Tokyo gives 2007/03/06
    // 00:33.
    EXPECT_EQ(MyListViewController::dateText(Value(std::int64_t(1173108780))), "2007/03/06 00:33");
    // The string "0" is read as a number: the epoch plus nine hours is 09:00. A string that is not
    // a number gives an empty text.
    EXPECT_EQ(MyListViewController::dateText(Value("0")), "1970/01/01 09:00");
    EXPECT_EQ(MyListViewController::dateText(Value("soon")), "");
    char length[32];
    // Built the way the cell should build it: whole hours, minutes within the hour, and seconds,
    // each as two digits.
    std::snprintf(length, sizeof length, "再生時間: %02d:%02d:%02d", movie->lengthSeconds / 3600, movie->lengthSeconds / 60 % 60,
                  movie->lengthSeconds % 60);
    EXPECT_EQ(cell->durationLabel()->text(), length);

    // For 125: 0 hours, 2 minutes and 5 seconds give 00:02:05. For 3725: 1 hour, 62 % 60 = 2
    // minutes and 5 seconds give 01:02:05. A numeric string and an integer are both accepted.
    const std::pair<Value, const char*> lengths[] = {{Value("125"), "00:02:05"}, {Value(std::int64_t(0)), "00:00:00"},
                                                     {Value(std::int64_t(3725)), "01:02:05"}};
    for (const auto& [in, out] : lengths) EXPECT_EQ(MyListViewController::lengthText(in), out);
}

TEST_F(MyListTest, TitlesWithEntitiesAreShownDecoded) {
    signIn();
    launch();
    // With the sample catalog off, the fixture's own answer for public list 12345 is used.
    service().useSampleCatalog(false);  // the fixture's public list has a quoted title
    auto list = openList("12345", true);
    auto cell = movieCell(*list->tableView(), 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "Public \"one\"");
    // 319 seconds is 5 minutes 19 seconds, so the length reads 00:05:19.
    EXPECT_EQ(cell->durationLabel()->text(), "再生時間: 00:05:19");
}

}  // namespace
}  // namespace browsetest
