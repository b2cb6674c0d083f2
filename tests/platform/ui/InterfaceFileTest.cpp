/*
 * Loads JSON interface files from a fixtures folder and checks the view trees built from them.
 * Each loaded file's outlets are bound to the members that an owner registered by name. A failing
 * file gives null, writes one log line to stderr naming the file and a path to the faulty value,
 * and binds no outlet at all. The tests cover plain panels, table cells, a toolbar holding fields
 * and a search bar, the default folder, and a table that builds its cells from a file and reuses
 * them. Setup points loading at the fixtures folder, and teardown clears that setting again.
 */
#include "platform/ui/InterfaceFile.h"

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Color;
using graphics::Rect;

namespace {

// The outlets the fixtures name.
struct Owner : ui::OutletTable {
    // Registers each member under the name a file's "outlet" key uses, so a successful load can
    // assign the matching view to it.
    Owner() {
        outlet("root", root);
        outlet("title", title);
        outlet("play", play);
        outlet("icon", icon);
        outlet("toggle", toggle);
        outlet("views", views);
    }
    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::Label> title;
    std::shared_ptr<ui::Button> play;
    std::shared_ptr<ui::ImageView> icon;
    std::shared_ptr<ui::Switch> toggle;
    std::shared_ptr<ui::Label> views;
};

class InterfaceFileTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Every test reads its files from the fixtures folder; teardown clears this again, which
        // another test shows falls back to the bundle's resources/ui folder.
        ui::setInterfaceFileSearchFolder(ORNIVO_UI_FIXTURES);
    }
    void TearDown() override {
        ui::setInterfaceFileSearchFolder("");
        UiTest::TearDown();
    }
};

// Casts a loaded view to the type expected of it and records a test failure when it is not that
// type; in that case it still returns null.
template <class T>
std::shared_ptr<T> as(const std::shared_ptr<ui::View>& v) {
    auto t = std::dynamic_pointer_cast<T>(v);
    EXPECT_NE(t, nullptr);
    return t;
}

TEST_F(InterfaceFileTest, BuildsTheTreeWithItsPropertiesAndBindsTheOutlets) {
    Owner owner;
    auto root = ui::loadInterfaceFile("panel", &owner);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(owner.root, root);
    EXPECT_EQ(root->frame(), Rect(0, 0, 320, 200));
    EXPECT_EQ(root->autoresizingMask(), unsigned(ui::FlexibleWidth | ui::FlexibleHeight));
    EXPECT_EQ(root->tag(), 7);
    EXPECT_EQ(root->backgroundColor(), Color::groupTableViewBackgroundColor());
    EXPECT_TRUE(root->clipsToBounds());
    EXPECT_FALSE(root->isHidden());
    // Subviews are kept in the order the file lists them, so indexes can be used below as well as
    // tags.
    ASSERT_EQ(root->subviews().size(), 5u);  // in the file's order

    auto title = as<ui::Label>(root->subviews()[0]);
    EXPECT_EQ(owner.title, title);
    EXPECT_EQ(title->frame(), Rect(10, 10, 300, 21));
    EXPECT_EQ(title->text(), "題名");
    EXPECT_EQ(title->font(), graphics::Font::boldSystemFontOfSize(14));
    EXPECT_EQ(title->textAlignment(), ui::TextAlignment::Center);
    EXPECT_EQ(title->textColor(), Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(title->numberOfLines(), 2);

    auto play = as<ui::Button>(root->viewWithTag(2));
    EXPECT_EQ(owner.play, play);
    EXPECT_EQ(play->buttonType(), ui::Button::Type::RoundedRect);
    EXPECT_EQ(play->currentTitle(), "Play");
    EXPECT_EQ(play->titleFont(), graphics::Font::boldSystemFontOfSize(12));
    EXPECT_EQ(play->titleColorForState(ui::StateNormal), Color::blueColor());
    EXPECT_FALSE(play->isEnabled());

    auto icon = as<ui::ImageView>(root->subviews()[2]);
    EXPECT_EQ(owner.icon, icon);
    ASSERT_NE(icon->image(), nullptr);
    EXPECT_EQ(icon->imageName(), "28-star.png");
    EXPECT_EQ(icon->contentMode(), ui::ContentMode::Center);
    EXPECT_DOUBLE_EQ(icon->alpha(), 0.5);

    auto spinner = as<ui::ActivityIndicatorView>(root->viewWithTag(4));
    EXPECT_EQ(spinner->style(), ui::ActivityIndicatorView::Style::Gray);
    EXPECT_FALSE(spinner->hidesWhenStopped());
    EXPECT_FALSE(spinner->isUserInteractionEnabled());

    auto box = root->viewWithTag(5);
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(box->backgroundColor(), Color::rgba(0, 0.5, 1, 0.25));
    ASSERT_EQ(box->subviews().size(), 3u);
    EXPECT_EQ(owner.toggle, box->subviews()[0]);
    EXPECT_TRUE(owner.toggle->isOn());
    auto slider = as<ui::Slider>(root->viewWithTag(6));
    EXPECT_EQ(slider->minimumValue(), 10);
    EXPECT_EQ(slider->maximumValue(), 20);
    EXPECT_EQ(slider->value(), 15);
    auto progress = as<ui::ProgressView>(root->viewWithTag(8));
    EXPECT_EQ(progress->progressViewStyle(), ui::ProgressView::Style::Bar);
    EXPECT_DOUBLE_EQ(progress->progress(), 0.25);
    EXPECT_EQ(progress->superview(), box);

    // The autoresizing masks from the file work: the label follows the width.
    root->setFrame(Rect(0, 0, 420, 200));
    EXPECT_EQ(title->frame(), Rect(10, 10, 400, 21));
}

TEST_F(InterfaceFileTest, ACellFileBuildsACellWithItsSubviewsInTheContentView) {
    Owner owner;
    // A cell file yields a table cell whose style, reuse identifier and accessory come from the
    // file; its own subviews are placed in the cell's content view.
    auto cell = ui::loadCellFromInterfaceFile("movie-cell", &owner);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->style(), ui::TableViewCellStyle::Subtitle);
    EXPECT_EQ(cell->reuseIdentifier(), "MovieCell");
    EXPECT_EQ(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(cell->selectionStyle(), ui::TableViewCellSelectionStyle::Gray);
    EXPECT_EQ(cell->textLabel()->text(), "(untitled)");
    ASSERT_NE(owner.views, nullptr);
    EXPECT_EQ(owner.views->superview(), cell->contentView());
    EXPECT_EQ(owner.views->tag(), 11);
    EXPECT_EQ(owner.views->textAlignment(), ui::TextAlignment::Right);
    // A file that is not a cell is no cell.
    EXPECT_EQ(ui::loadCellFromInterfaceFile("panel", &owner), nullptr);
    EXPECT_EQ(owner.root, nullptr);
}

TEST_F(InterfaceFileTest, AFaultyFileGivesNothingBindsNothingAndLogsWhy) {
    // Each case pairs a fixture name with the text the log line must contain after the file's
    // name.
    struct Case {
        std::string name;
        std::string reason;  // in the log line, after the file's name
    };
    const std::vector<Case> cases = {
        {"absent", "absent.json: no such file"},
        {"malformed", "malformed.json: not valid JSON"},
        {"not-an-object", "/: expected an object"},
        {"no-type", "/: no \"type\""},
        {"unknown-type", "/subviews/0/type: unknown type \"WebView\""},
        {"wrong-tag", "/tag: expected a whole number"},
        {"alpha-range", "/alpha: expected a number from 0 to 1"},
        {"short-frame", "/frame: expected [x, y, width, height]"},
        {"bad-flag", "/autoresizingMask: unknown flag \"flexibleWidht\""},
        {"bad-colour", "/backgroundColor: unknown colour \"mauve\""},
        {"unknown-property", "/tittle: unknown property"},
        {"missing-image", "/image: no image named \"no-such-image.png\""},
        {"escaping-image", "/image: no image named \"../secret.png\""},
        {"default-cell-detail", "/detailText: a cell of the default style has no detail text"},
        {"subviews-object", "/subviews: expected a list of objects"},
        {"unknown-outlet", "/subviews/1/outlet: the owner has no outlet \"ghost\" for a Button"},
        {"twice-outlet", "/subviews/1/outlet: \"title\" named twice"},
        {"outlet-wrong-class", "/outlet: the owner has no outlet \"title\" for a View"},
        {"bad-segment", "/selectedSegmentIndex: no segment 2"},
        {"two-kind-item", "/items/0/title: an item has one of title, image, systemItem or customView"},
        {"bad-system-item", "/items/0/systemItem: expected one of done, cancel"},
        {"bad-keyboard", "/keyboardType: expected one of default, asciiCapable"},
        {"item-outlet-ghost", "/items/0/outlet: the owner has no outlet \"ghost\" for a bar button item"},
        {"../fixtures/ui/panel", "\"../fixtures/ui/panel\": not a safe file name"},
        {".hidden", "\".hidden\": not a safe file name"},
        {"", "\"\": not a safe file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        // The reason is written to stderr, so stderr is captured around each load.
        testing::internal::CaptureStderr();
        auto view = ui::loadInterfaceFile(c.name, &owner);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(view, nullptr);
        EXPECT_NE(log.find("interface file "), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        // No outlet is bound from a file that failed, even the ones before the fault.
        EXPECT_EQ(owner.title, nullptr);
        EXPECT_EQ(owner.root, nullptr);
    }
    // A file with outlets needs an owner.
    testing::internal::CaptureStderr();
    // movie-cell names the outlet "views", so loading it with no owner has to fail and say which
    // outlet had nowhere to go.
    EXPECT_EQ(ui::loadInterfaceFile("movie-cell", nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no outlet \"views\""), std::string::npos);
}

namespace {

// Registers the outlets named by the toolbar and account-field files; the bar button items are
// bound as outlets too, not only views.
struct BarOwner : ui::OutletTable {
    BarOwner() {
        outlet("toolbar", toolbar);
        outlet("movieId", movieId);
        outlet("target", target);
        outlet("search", search);
        outlet("password", password);
        outlet("back", back);
        outlet("download", download);
    }
    std::shared_ptr<ui::Toolbar> toolbar;
    std::shared_ptr<ui::TextField> movieId, password;
    std::shared_ptr<ui::SegmentedControl> target;
    std::shared_ptr<ui::SearchBar> search;
    std::shared_ptr<ui::BarButtonItem> back, download;
};

// Counts taps on the search bar's results-list button.
struct ResultsListener : ui::SearchBarDelegate {
    int taps = 0;
    void searchBarResultsListButtonClicked(ui::SearchBar&) override { ++taps; }
};

}  // namespace

TEST_F(InterfaceFileTest, AToolbarWithItsFieldsSwitchAndSearchBarIsBuiltFromItsFile) {
    BarOwner owner;
    auto root = ui::loadInterfaceFile("browser-bar", &owner);
    ASSERT_NE(root, nullptr);
    auto toolbar = as<ui::Toolbar>(root);
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(owner.toolbar, toolbar);
    EXPECT_EQ(toolbar->barStyle(), ui::BarStyle::Black);
    const auto& items = toolbar->items();
    ASSERT_EQ(items.size(), 8u);
    using S = ui::BarButtonItem::SystemItem;
    EXPECT_EQ(items[0]->systemItem(), S::Rewind);
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_EQ(owner.back, items[0]);
    EXPECT_EQ(items[1]->imageName(), "reload.png");
    EXPECT_EQ(items[1]->tag(), 7);
    EXPECT_EQ(items[3]->systemItem(), S::FlexibleSpace);
    EXPECT_EQ(items[4]->systemItem(), S::FixedSpace);
    EXPECT_DOUBLE_EQ(items[4]->width(), 12);
    EXPECT_EQ(owner.download, items[7]);
    EXPECT_EQ(items[7]->title(), "ダウンロード");
    EXPECT_EQ(items[7]->style(), ui::BarButtonItem::Style::Bordered);
    // The button the toolbar made for it has the item's width.
    EXPECT_DOUBLE_EQ(toolbar->viewForItem(*items[7])->frame().width(), 96);

    // The custom views are the file's fields, laid out in the bar.
    auto field = owner.movieId;
    ASSERT_TRUE(field);
    EXPECT_EQ(items[2]->customView(), field);
    EXPECT_EQ(field->superview(), toolbar);
    EXPECT_EQ(field->placeholder(), "動画ID");
    EXPECT_EQ(field->borderStyle(), ui::TextBorderStyle::RoundedRect);
    EXPECT_EQ(field->keyboardType(), ui::KeyboardType::URL);
    EXPECT_EQ(field->returnKeyType(), ui::ReturnKeyType::Go);
    EXPECT_EQ(field->clearButtonMode(), ui::TextFieldViewMode::WhileEditing);
    EXPECT_EQ(field->font(), graphics::Font::boldSystemFontOfSize(13));
    EXPECT_EQ(field->textColor(), Color::darkGrayColor());
    // The field's frame size is the one the file gives, even after the toolbar lays it out.
    EXPECT_EQ(field->frame().size, (graphics::Size{120, 30}));

    auto target = owner.target;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->numberOfSegments(), 3);
    EXPECT_EQ(target->imageNameForSegmentAtIndex(0), "237-key.png");
    EXPECT_EQ(target->imageNameForSegmentAtIndex(1), "14-tag.png");
    EXPECT_EQ(target->titleForSegmentAtIndex(2), "タグ");
    EXPECT_DOUBLE_EQ(target->rectForSegmentAtIndex(1).width(), 30);
    EXPECT_EQ(target->selectedSegmentIndex(), 1);
    EXPECT_EQ(target->segmentedControlStyle(), ui::SegmentedControl::Style::Bar);

    // The search bar shows its results-list button, whose tap reaches the delegate.
    auto search = owner.search;
    ASSERT_TRUE(search);
    EXPECT_EQ(search->placeholder(), "検索");
    ASSERT_TRUE(search->showsSearchResultsButton());
    auto results = search->resultsListButton();
    ASSERT_TRUE(results);
    EXPECT_EQ(results->superview(), search);
    Rect field2 = search->fieldRect();
    // The results-list button has to sit within the bar's field rect.
    EXPECT_LE(results->frame().maxX(), field2.maxX());
    EXPECT_GE(results->frame().minX(), field2.minX());
    auto listener = std::make_shared<ResultsListener>();
    search->setDelegate(listener);
    results->tap();
    EXPECT_EQ(listener->taps, 1);
    // Turning the button off has to remove it, not just hide it.
    search->setShowsSearchResultsButton(false);
    EXPECT_EQ(search->resultsListButton(), nullptr);

    // A lone field with the rest of its properties.
    BarOwner other;
    // The account field file's root is a lone secure text field, bound to its own outlet.
    auto password = as<ui::TextField>(ui::loadInterfaceFile("account-field", &other));
    ASSERT_TRUE(password);
    EXPECT_EQ(other.password, password);
    EXPECT_TRUE(password->isSecureTextEntry());
    EXPECT_EQ(password->displayedText(), "●●●●●●");
    EXPECT_EQ(password->textAlignment(), ui::TextAlignment::Right);
    EXPECT_EQ(password->returnKeyType(), ui::ReturnKeyType::Done);
    EXPECT_EQ(password->keyboardType(), ui::KeyboardType::ASCIICapable);
    EXPECT_TRUE(password->clearsOnBeginEditing());
    EXPECT_FALSE(password->isEnabled());
}

TEST_F(InterfaceFileTest, ResourcesUiIsTheDefaultFolder) {
    // Clearing the search folder makes loading look in the bundle's resources/ui folder, so
    // panel.json is then missing there.
    ui::setInterfaceFileSearchFolder("");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui::loadInterfaceFile("panel", nullptr), nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(foundation::bundle::resourcesDirectory() + "/ui/panel.json: no such file"), std::string::npos) << log;
}

// A data source whose cells come from the interface file when the reuse pool has none;
// each made cell's outlet is bound to a fresh owner, as a row's cell keeps its own labels.
class FileCells : public ui::TableViewDataSource {
public:
    // Counts the cells actually loaded from the file, so the test can see how many loads reuse
    // saved.
    int rows = 30;
    int made = 0;
    int numberOfRowsInSection(ui::TableView&, int) override { return rows; }
    // Reuses a queued MovieCell when one exists and loads a new one only when none is queued; each
    // load gets its own short-lived owner, and the cell is returned on its own.
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, const ui::IndexPath& p) override {
        auto cell = t.dequeueReusableCellWithIdentifier("MovieCell");
        if (!cell) {
            Owner owner;
            cell = ui::loadCellFromInterfaceFile("movie-cell", &owner);
            if (!cell) return nullptr;
            ++made;
        }
        cell->textLabel()->setText("movie " + std::to_string(p.row));
        // Tag 11 is the label the cell file tags and aligns right; it is found by tag because a
        // reused cell's owner is gone.
        if (auto views = std::dynamic_pointer_cast<ui::Label>(cell->viewWithTag(11))) views->setText(std::to_string(p.row * 10));
        return cell;
    }
};

TEST_F(InterfaceFileTest, ATableShowsCellsFromTheFileAndReusesThem) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 768, 1024));
    window->makeKeyAndVisible();
    auto source = std::make_shared<FileCells>();
    auto table = std::make_shared<ui::TableView>(Rect(0, 0, 320, 300));
    table->setRowHeight(60);
    table->setDataSource(source);
    window->addSubview(table);

    // 300 points of 60-point rows show rows 0 to 4, so 5 cells and 5 loads.
    EXPECT_EQ(table->visibleCells().size(), 5u);
    EXPECT_EQ(source->made, 5);
    auto third = table->cellForRowAtIndexPath({0, 2});
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->reuseIdentifier(), "MovieCell");
    EXPECT_EQ(third->frame(), table->rectForRowAtIndexPath({0, 2}));
    EXPECT_EQ(third->textLabel()->text(), "movie 2");
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(third->viewWithTag(11))->text(), "20");

    // Scrolling through all rows reuses the file's cells instead of loading more.
    for (double y = 0; y <= 1500; y += 20) table->setContentOffset({0, y});
    EXPECT_LE(source->made, 6);
    auto last = table->cellForRowAtIndexPath({0, 29});
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->textLabel()->text(), "movie 29");
    // The last row's cell is filled for row 29, its tagged label showing 29·10 = 290.
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(last->viewWithTag(11))->text(), "290");
}

}  // namespace
