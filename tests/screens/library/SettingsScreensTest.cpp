// The settings dialog: the root's rows and the account status, the account check against
// the local service with a real Secret Service, every option row storing its key, the
// right pane rebuilt on a change, and the version page.
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/ServiceURLs.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/Keychain.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/web/WebView.h"
#include "platform/graphics/TextMeasurer.h"
#include "screens/library/AccountSettingViewController.h"
#include "screens/library/AdvancedSettingViewController.h"
#include "screens/library/SettingTableViewController.h"
#include "screens/library/StatusTextCell.h"
#include "screens/library/SwitchTextCell.h"
#include "screens/library/TwitterSettingViewController.h"
#include "screens/library/VersionSettingViewController.h"
#include "screens/shell/OrnivoViewController.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SideBarTableViewController.h"
#include "tests/screens/library/LibraryTestFixture.h"

namespace {

using foundation::RunLoop;
using foundation::Value;
using ui::IndexPath;

// A keychain that answers every call with one status: Unavailable is one with no Secret
// Service behind it, Refused one whose prompt the user cancelled.
class AnsweringKeychain : public security::Keychain {
public:
    explicit AnsweringKeychain(security::KeychainStatus answer = security::KeychainStatus::Unavailable) : answer_(answer) {}
    security::KeychainStatus findPassword(const std::string&, const std::string&, std::string&) override {
        // Lookups report Unavailable only when that is the configured answer; for Refused or
        // Failed they report NotFound, so only addPassword and deletePassword hand those two
        // statuses back unchanged.
        return answer_ == security::KeychainStatus::Unavailable ? answer_ : security::KeychainStatus::NotFound;
    }
    security::KeychainStatus addPassword(const std::string&, const std::string&, const std::string&) override {
        return answer_;
    }
    security::KeychainStatus updatePassword(const std::string&, const std::string&, const std::string&) override {
        // Mirrors findPassword: an update reports NotFound unless the keychain is unavailable.
        return answer_ == security::KeychainStatus::Unavailable ? answer_ : security::KeychainStatus::NotFound;
    }
    security::KeychainStatus deletePassword(const std::string&, const std::string&) override { return answer_; }

private:
    security::KeychainStatus answer_;
};
using NoSecretService = AnsweringKeychain;

// Each test starts with the settings dialog open on its root page, reached through the side bar,
// and keeps that root and the dialog's navigation controller for the pushes and pops below.
class SettingsTest : public ServiceLaunchFixture {
protected:
    void SetUp() override {
        ServiceLaunchFixture::SetUp();
        launch();
        // Row 8 of the side bar's first section opens the settings dialog; the half-second advance
        // lets its presentation run before the dialog is read.
        delegate_->sideBarTableViewController()->tableView()->tapRowAtIndexPath(IndexPath::forRow(8, 0));
        RunLoop::main().advance(0.5);
        auto dialog = delegate_->sideBarTableViewController()->modalViewController();
        ASSERT_TRUE(dialog);
        // The cast yields null if the dialog holds another kind of content, and the ASSERT then
        // stops SetUp.
        root_ = std::dynamic_pointer_cast<SettingTableViewController>(dialog->modalContentViewController());
        ASSERT_TRUE(root_);
        nav_ = dialog->modalNavigationController();
    }
    void TearDown() override {
        // An open dialog and its content hold each other until it closes.
        root_->doClose();
        // One second of run loop lets the close finish before the keychain and account are reset.
        RunLoop::main().advance(1);
        // Keychains installed by single tests must not carry over into later tests.
        UserConfig::setKeychain(nullptr);
        forgetAccount();
        root_.reset();
        nav_.reset();
        // The fixture's own pointers are released before the base TearDown.
        ServiceLaunchFixture::TearDown();
    }
    static bool haveKeyring() {
        const char* k = std::getenv("ORNIVO_KEYRING");
        // Only the exact value "1" counts; an unset variable or any other value skips the tests
        // that need a real Secret Service.
        return k && std::string(k) == "1";
    }
    static void forgetAccount() {
        const std::string name = UserConfig::getConfig("USERNAME").str();
        // The keyring entry is removed only when a name is stored and a keyring exists; USERNAME
        // is blanked in every case.
        if (!name.empty() && haveKeyring())
            security::Keychain::system()->deletePassword(foundation::bundle::identifier(), name);
        UserConfig::saveConfig("USERNAME", Value(""));
    }
    // Taps a root row and returns whatever is on top after half a second; a row that pushes
    // nothing returns root_ itself.
    std::shared_ptr<ui::ViewController> open(int section, int row) {
        root_->tableView()->tapRowAtIndexPath(IndexPath::forRow(row, section));
        RunLoop::main().advance(0.5);
        return nav_->topViewController();
    }
    void back() {
        nav_->popViewControllerAnimated(true);
        RunLoop::main().advance(0.5);
    }
    // The account status is the first cell of section 0; a missing or differently typed cell
    // yields "<no cell>", so comparisons fail instead of crashing.
    std::string status() {
        auto cell = std::dynamic_pointer_cast<StatusTextCell>(root_->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
        return cell ? cell->statusLabel()->text() : "<no cell>";
    }
    // Types the account, taps Save and waits for the check to end.
    std::shared_ptr<AccountSettingViewController> check(const std::string& mail, const std::string& password) {
        // The account page is reused when it is still on top, as it is after a failed case's alert
        // is answered, so case loops stay on one page.
        auto page = std::dynamic_pointer_cast<AccountSettingViewController>(nav_->topViewController());
        if (!page) page = std::dynamic_pointer_cast<AccountSettingViewController>(open(0, 0));
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        page->usernameCell()->textField()->setText(mail);
        page->passwordCell()->textField()->setText(password);
        page->saveButton()->tap();
        // The save button is disabled while the check runs, so its re-enabling within 30 marks the
        // end of the check.
        EXPECT_FALSE(page->saveButton()->isEnabled());
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return page->saveButton()->isEnabled(); }, 30));
        // The extra half second lets a successful check pop the page back to the root before
        // callers read the stack.
        RunLoop::main().advance(0.5);
        return page;
    }
    std::shared_ptr<SettingTableViewController> root_;
    std::shared_ptr<ui::NavigationController> nav_;
    ui::TestDriver driver_;
};

TEST_F(SettingsTest, TheRootListsThePagesAndTheCacheRowOpensNothing) {
    EXPECT_EQ(root_->navigationItem().title(), "設定変更");
    auto table = root_->tableView();
    std::vector<std::string> labels;
    for (int s = 0; s < table->numberOfSections(); ++s)
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
            labels.push_back(root_->cellForRowAtIndexPath(*table, IndexPath::forRow(r, s))->textLabel()->text() +
                             std::string(s == 0 && r == 0 ? "" : ""));
    EXPECT_EQ(table->numberOfSections(), 3);
    EXPECT_EQ(root_->settingTitleArray()[1][0].label, "現在のキャッシュ容量");
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(0, 1))->detailTextLabel()->text(), UtilEx::diskUsageInCaches());
    // The cache row pushes nothing, so the top controller stays the root.
    EXPECT_EQ(open(1, 0), root_) << "the cache row opens nothing";
    // No account is stored at the start, so the status reads NG.
    EXPECT_EQ(status(), "NG");
    // Each page is popped again so the next open starts from the root.
    for (auto [section, row, type] : {std::tuple{0, 1, "高度な設定"}, std::tuple{0, 2, "Twitter連携設定"}, std::tuple{2, 0, "バージョン情報"}}) {
        auto page = open(section, row);
        EXPECT_EQ(page->title(), type);
        back();
    }
}

TEST_F(SettingsTest, TheAccountFieldsShowTheirWholePlaceholders) {
    auto page = std::dynamic_pointer_cast<AccountSettingViewController>(open(0, 0));
    ASSERT_TRUE(page);
    for (const auto& cell : {page->usernameCell(), page->passwordCell()}) {
        auto field = cell->textField();
        ASSERT_FALSE(field->placeholder().empty());
        SCOPED_TRACE(field->placeholder());
        EXPECT_TRUE(field->text().empty());
        // What the renderer is given: the placeholder in a box as wide as the text.
        const double whole = graphics::TextMeasurer::sizeOfLine(field->placeholder(), field->font()).width;
        bool drawn = false;
        for (const auto& op : field->draw())
            if (op.kind == graphics::DrawOp::Kind::Text && op.text == field->placeholder()) {
                drawn = true;
                // 0.01 absorbs floating-point rounding in the layout.
                EXPECT_GE(op.rect.width(), whole - 0.01) << "cut";
            }
        EXPECT_TRUE(drawn);
        // The field's bounds in the cell's content view coordinates, so its right edge can be
        // checked against the cell.
        const graphics::Rect inCell = field->convertRectToView(field->bounds(), cell->contentView().get());
        EXPECT_LE(inCell.maxX(), cell->contentView()->bounds().width() + 0.01) << "the field leaves its cell";
    }
}

TEST_F(SettingsTest, TheAccountIsStoredOnlyAfterASuccessfulLogin) {
    if (!haveKeyring()) GTEST_SKIP() << "needs the Secret Service of scripts/with-keyring";
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string mail, password;
        const char* alert;  // nullptr: none, the page closes
        const char* status;
    };
    // The order matters: the failing cases leave the page on top for the next check, and the right
    // account, which closes the page, comes last.
    const Case cases[] = {
        {"wrong password", [] {}, fakeservice::kUser, "wrong", "メールアドレスまたはパスワードが間違っています。", "NG"},
        {"locked account", [] {}, fakeservice::kLockedUser, "x", "アカウントがロックされています。しばらくしてから確認してください。", "NG"},
        {"no network", [] { setenv("ServiceSecureURL", "https://127.0.0.1:1", 1); }, fakeservice::kUser,
         fakeservice::kPassword, "ネットワークに接続できませんでした。通信状態を確認してください。", "NG"},
        {"right account", [] { libraryService().exportEnvironment(); }, fakeservice::kUser, fakeservice::kPassword, nullptr, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The no-network case points the secure URL at port 1 on the local host, where the
        // connection fails; the right-account case restores the service's environment before
        // checking.
        c.prepare();
        auto page = check(c.mail, c.password);
        ASSERT_TRUE(page);
        auto alert = driver_.visibleAlert();
        if (c.alert) {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->title(), "アカウントの確認");
            EXPECT_EQ(alert->message(), c.alert);
            driver_.answerAlert(0);
            EXPECT_EQ(nav_->topViewController(), page);
            // After any failed check no account is stored.
            EXPECT_EQ(UserConfig::existsNicoAccount(), false);
        } else {
            EXPECT_FALSE(alert);
            // A successful check pops the account page without an alert.
            EXPECT_EQ(nav_->topViewController(), root_);
            EXPECT_EQ(UserConfig::getNicoAccount(), Value::dict({{"USERNAME", fakeservice::kUser}, {"PASSWORD", fakeservice::kPassword}}));
        }
        EXPECT_EQ(status(), c.status);
    }
}

TEST_F(SettingsTest, TheCheckedTextsAreTheStoredOnesAndWithoutASecretServiceNothingIsStored) {
    // A keychain with no Secret Service: the check can succeed but the password cannot be stored.
    UserConfig::setKeychain(std::make_shared<NoSecretService>());
    auto page = std::dynamic_pointer_cast<AccountSettingViewController>(open(0, 0));
    ASSERT_TRUE(page);
    page->usernameCell()->textField()->setText(fakeservice::kUser);
    page->passwordCell()->textField()->setText(fakeservice::kPassword);
    page->saveButton()->tap();
    // Typed while the check runs: not what was checked, so never stored.
    page->passwordCell()->textField()->setText("typed later");
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return page->saveButton()->isEnabled(); }, 30));
    auto alert = driver_.visibleAlert();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("Secret Service"), std::string::npos) << alert->message();
    EXPECT_EQ(UserConfig::getConfig("USERNAME").str(), "");
    // The fake service recorded the login form, which must hold the password as it was at the tap,
    // not the later text.
    auto logins = libraryService().requests("/secure/login");
    ASSERT_FALSE(logins.empty());
    EXPECT_EQ(logins.back().form()["password"], fakeservice::kPassword);
}

// The alert says what kept the account from being saved: a cancelled keyring prompt is not
// a missing Secret Service.
TEST_F(SettingsTest, AnAccountTheKeyringDidNotTakeSaysWhy) {
    const struct {
        security::KeychainStatus answer;
        const char* alert;
    } cases[] = {
        {security::KeychainStatus::Unavailable, "パスワードを保存できませんでした。キーリング（Secret Service）が動いていないため、アカウントは保存されていません。"},
        {security::KeychainStatus::Refused, "パスワードを保存できませんでした。キーリングの確認が取り消されたため、アカウントは保存されていません。"},
        {security::KeychainStatus::Failed, "パスワードを保存できませんでした。キーリングでエラーが起きたため、アカウントは保存されていません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(security::describe(c.answer));
        // A fresh keychain per case, each answering with that case's status.
        UserConfig::setKeychain(std::make_shared<AnsweringKeychain>(c.answer));
        auto page = check(fakeservice::kUser, fakeservice::kPassword);
        ASSERT_TRUE(page);
        auto alert = driver_.visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), c.alert);
        // Answering the alert leaves the account page on top, so the next check reuses it.
        driver_.answerAlert(0);
        // Whatever the keyring's answer, no user name is kept.
        EXPECT_EQ(UserConfig::getConfig("USERNAME").str(), "");
    }
}

TEST_F(SettingsTest, TextsTypedWhileTheCheckRunsAreNotTheOnesSavedInTheKeyring) {
    if (!haveKeyring()) GTEST_SKIP() << "needs the Secret Service of scripts/with-keyring";
    auto page = std::dynamic_pointer_cast<AccountSettingViewController>(open(0, 0));
    ASSERT_TRUE(page);
    page->usernameCell()->textField()->setText(fakeservice::kUser);
    page->passwordCell()->textField()->setText(fakeservice::kPassword);
    page->saveButton()->tap();
    // Both fields change after the tap; the stored and keyring values must still be the tapped
    // ones.
    page->usernameCell()->textField()->setText("typed@example.com");
    page->passwordCell()->textField()->setText("typed later");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return page->saveButton()->isEnabled(); }, 30));
    RunLoop::main().advance(0.5);
    EXPECT_FALSE(driver_.visibleAlert());
    EXPECT_EQ(nav_->topViewController(), root_);
    EXPECT_EQ(UserConfig::getNicoAccount(), Value::dict({{"USERNAME", fakeservice::kUser}, {"PASSWORD", fakeservice::kPassword}}));
    std::string inKeyring;
    EXPECT_EQ(security::Keychain::system()->findPassword(foundation::bundle::identifier(), fakeservice::kUser, inKeyring),
              security::KeychainStatus::Success);
    EXPECT_EQ(inKeyring, fakeservice::kPassword);
    // Nothing was saved under the name typed later.
    EXPECT_NE(security::Keychain::system()->findPassword(foundation::bundle::identifier(), "typed@example.com", inKeyring),
              security::KeychainStatus::Success);
    EXPECT_EQ(status(), "OK");
}

TEST_F(SettingsTest, EveryOptionRowStoresItsKey) {
    struct Case {
        int section, row;  // in the root
        int optionRow;
        const char* key;
        // -1 marks a switch row; any other value is the row chosen in the pushed option list.
        int choice;        // -1: a switch, flipped
        Value stored;
        const char* shown;
    };
    const Case cases[] = {
        {0, 1, 0, "SLEEP_DISABLED", -1, Value(false), ""},
        {0, 1, 1, "SORT_SEARCH", 2, Value("sort=v&order=d"), nullptr},
        {0, 1, 2, "SORT_SEARCH_BROWSER", 0, Value("sort=f&order=d"), nullptr},
        {0, 1, 3, "MOVIE_COMMENT", 1, Value("20061206"), "少ない"},
        {0, 1, 4, "AUTOROTATE_DISABLED", -1, Value(true), ""},
        {0, 1, 5, "AUTOREMOVE_TASK", -1, Value(true), ""},
        {0, 1, 6, "SHOW_ICON_BADGE", -1, Value(false), ""},
        {0, 1, 7, "DIRECT_PLAY_ECONOMY", -1, Value(true), ""},
        {0, 2, 0, "TWEET_DEFAULT_HASH", 0, Value("#ornivo"), "#ornivo"},
        {0, 2, 1, "TWEET_RPP", 3, Value("100"), "100ツイート"},
        {0, 2, 2, "MOVIE_RELATED_TWEET", -1, Value(!UserConfig::getConfig("MOVIE_RELATED_TWEET").boolValue()), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto page = std::dynamic_pointer_cast<OptionSettingViewController>(open(c.section, c.row));
        ASSERT_TRUE(page);
        auto table = page->tableView();
        const IndexPath path = IndexPath::forRow(c.optionRow, 0);
        if (c.choice < 0) {
            auto cell = std::dynamic_pointer_cast<SwitchTextCell>(table->cellForRowAtIndexPath(path));
            ASSERT_TRUE(cell);
            // The row's text opens nothing and stores nothing; the switch stores at once.
            const Value before = UserConfig::getConfig(c.key);
            // Tapping a switch row's text must neither push a page nor change the key.
            table->tapRowAtIndexPath(path);
            RunLoop::main().advance(0.5);
            EXPECT_EQ(nav_->topViewController(), page);
            EXPECT_EQ(UserConfig::getConfig(c.key), before);
            // Flipping the switch and sending ValueChanged, as a user's flip would, stores the new
            // value at once.
            cell->switchItem()->setOn(!cell->switchItem()->isOn());
            cell->switchItem()->sendActionsForControlEvents(ui::ValueChanged);
        } else {
            // A choice row pushes an option list; tapping a choice and popping back returns to the
            // option page.
            table->tapRowAtIndexPath(path);
            RunLoop::main().advance(0.5);
            auto list = std::dynamic_pointer_cast<OptionListViewController>(nav_->topViewController());
            ASSERT_TRUE(list);
            list->tableView()->tapRowAtIndexPath(IndexPath::forRow(c.choice, 0));
            back();
        }
        EXPECT_EQ(UserConfig::getConfig(c.key), c.stored);
        if (c.choice >= 0) {
            const std::string shown = table->cellForRowAtIndexPath(path)->detailTextLabel()->text();
            // Without an expected text, the detail must equal what the page itself derives for the
            // key, and either way it must not be empty.
            EXPECT_EQ(shown, c.shown ? std::string(c.shown) : AdvancedSettingViewController::categoryText(c.key, 0));
            EXPECT_FALSE(shown.empty());
        }
        // Back to the root so the next case opens its page afresh.
        back();
    }
    // A stored sort that is none of the twelve shows nothing.
    UserConfig::saveConfig("SORT_SEARCH", Value("sort=zz"));
    // An unknown stored sort maps to the empty text.
    EXPECT_EQ(AdvancedSettingViewController::categoryText("SORT_SEARCH", 0), "");
}

TEST_F(SettingsTest, ChangingTheRightPaneRebuildsItAndTheSameChoiceDoesNot) {
    // The right pane is set up in landscape, so the check that it exists comes after rotating.
    ASSERT_TRUE(driver_.rotate(foundation::InterfaceOrientation::LandscapeLeft));
    RunLoop::main().advance(0.5);
    auto paneView = [&] { return delegate_->slideViewController()->currentRightViewController(); };
    auto before = paneView();
    ASSERT_TRUE(before);
    auto page = std::dynamic_pointer_cast<AdvancedSettingViewController>(open(0, 1));
    ASSERT_TRUE(page);
    auto choose = [&](int index) {
        // Row 8 of the advanced page opens the list for SLIDE_RIGHT_VIEW; each choice is tapped
        // and the list popped.
        page->tableView()->tapRowAtIndexPath(IndexPath::forRow(8, 0));
        RunLoop::main().advance(0.5);
        auto list = std::dynamic_pointer_cast<OptionListViewController>(nav_->topViewController());
        ASSERT_TRUE(list);
        list->tableView()->tapRowAtIndexPath(IndexPath::forRow(index, 0));
        back();
    };
    choose(0);  // "ツイッター", as stored: nothing rebuilt
    // Choosing the stored value keeps the very same controller object: nothing was rebuilt.
    EXPECT_EQ(paneView(), before);
    choose(2);  // "表示しない"
    EXPECT_EQ(UserConfig::getConfig("SLIDE_RIGHT_VIEW").str(), "");
    // Index 2 stores an empty value and removes the pane; index 1 then stores "relation" and a
    // pane appears again.
    EXPECT_FALSE(paneView());
    choose(1);  // "関連動画"
    EXPECT_EQ(UserConfig::getConfig("SLIDE_RIGHT_VIEW").str(), "relation");
    EXPECT_TRUE(paneView());
}

TEST_F(SettingsTest, TheVersionPageShowsTheVersionItsPagesAndOpensTheOutsideAddresses) {
    auto page = std::dynamic_pointer_cast<VersionSettingViewController>(open(2, 0));
    ASSERT_TRUE(page);
    auto table = page->tableView();
    // Row 0 of the first section shows the bundle's short version.
    EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(0, 0))->detailTextLabel()->text(), foundation::bundle::shortVersion());
    for (int row : {0, 1}) {
        // Rows 0 and 1 of section 1 push web pages for the license and the privacy policy.
        table->tapRowAtIndexPath(IndexPath::forRow(row, 1));
        RunLoop::main().advance(0.5);
        auto shown = nav_->topViewController();
        ASSERT_NE(shown, page);
        EXPECT_EQ(shown->title(), row == 0 ? "ライセンス情報" : "プライバシーポリシー");
        auto web = std::dynamic_pointer_cast<web::WebView>(shown->view());
        ASSERT_TRUE(web);
        EXPECT_TRUE(web->scalesPageToFit());
        EXPECT_NE(web->request().url.absoluteString().find(row == 0 ? "license.html" : "privacy.html"), std::string::npos);
        // A height over 100 for a zero proposal means the page actually loaded content.
        EXPECT_GT(web->sizeThatFits({0, 0}).height, 100) << "the page has content";
        back();
    }
    auto& app = ui::Application::shared();
    // The rows of section 2 open outside addresses through the application and push nothing.
    table->tapRowAtIndexPath(IndexPath::forRow(0, 2));
    table->tapRowAtIndexPath(IndexPath::forRow(1, 2));
    // Only the last two recorded URLs are compared, so any opened earlier do not matter; the size
    // check keeps the index valid.
    ASSERT_GE(app.openedURLs().size(), 2u);
    EXPECT_EQ(app.openedURLs()[app.openedURLs().size() - 2], ServiceURLs::AuthorPageURL());
    EXPECT_EQ(app.openedURLs().back(), ServiceURLs::SupportSiteURL());
}

}  // namespace
