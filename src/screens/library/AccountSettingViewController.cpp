/*
 * The account settings screen: a table whose first section holds two input cells, for the e-mail
 * address and the password, and whose second holds one row that opens the service's registration
 * page. Save copies both texts, disables itself, covers the lower half of the view with a loading
 * view and checks the login on a worker through runInBackground. The worker's answer comes back on
 * the main thread, which removes the loading view and enables Save again. On success it stores the
 * account through UserConfig and pops the screen; otherwise an alert gives the reason.
 */
#include "screens/library/AccountSettingViewController.h"

#include "core/ServiceRecords.h"
#include "core/ServiceURLs.h"
#include "core/UserConfig.h"
#include "core/WebRequest.h"
#include "core/extends/PerformBlocks.h"
#include "platform/graphics/Font.h"
#include "platform/security/Keychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "screens/shell/BackgroundWork.h"
#include "screens/shell/LoadingView.h"
#include "screens/shell/ShellTags.h"

using foundation::Value;

namespace {

void showAlert(const std::string& message) {
    ui::AlertView::make("アカウントの確認", message, {}, "OK")->show();
}

// Why an account that logged in was not kept, as the keyring answered.
std::string accountNotSavedMessage(security::KeychainStatus why) {
    switch (why) {
    case security::KeychainStatus::Unavailable:
        return "パスワードを保存できませんでした。キーリング（Secret Service）が動いていないため、アカウントは保存されていません。";
    case security::KeychainStatus::Refused:
        return "パスワードを保存できませんでした。キーリングの確認が取り消されたため、アカウントは保存されていません。";
    case security::KeychainStatus::Success:
        return "アカウントを保存できませんでした。設定を書き込めなかったため、アカウントは保存されていません。";
    default:
        return "パスワードを保存できませんでした。キーリングでエラーが起きたため、アカウントは保存されていません。";
    }
}

}  // namespace

AccountSettingViewController::AccountSettingViewController(ui::TableViewStyle style) : TableViewController(style) {}

void AccountSettingViewController::makeCells() {
    // The cells are built once; makeCells is called from both viewDidLoad and
    // cellForRowAtIndexPath, so whichever runs first builds them.
    if (usernameCell_) return;
    const Value account = UserConfig::getNicoAccount();
    // The fields get a weak delegate, so they do not keep the controller alive; shared_from_this
    // requires the controller to be owned by a shared_ptr.
    std::weak_ptr<ui::TextFieldDelegate> self = std::static_pointer_cast<AccountSettingViewController>(shared_from_this());
    usernameCell_ = InputTextCell::load();
    passwordCell_ = InputTextCell::load();
    if (!usernameCell_ || !passwordCell_) return;
    struct Field {
        InputTextCell& cell;
        const char* title;
        std::string text;
        const char* placeholder;
        ui::KeyboardType keyboard;
        ui::ReturnKeyType returnKey;
        bool secure;
    };
    // Both cells are filled from the stored account's USERNAME and PASSWORD. Only the password
    // field hides its text, and the Next and Done return keys match the focus chain in
    // textFieldShouldReturn.
    for (const Field& f : {Field{*usernameCell_, "メールアドレス", account["USERNAME"].str(),
                                 "ニコニコ動画アカウントのメールアドレスを入力", ui::KeyboardType::EmailAddress,
                                 ui::ReturnKeyType::Next, false},
                           Field{*passwordCell_, "パスワード", account["PASSWORD"].str(),
                                 "ニコニコ動画アカウントのパスワードを入力", ui::KeyboardType::ASCIICapable,
                                 ui::ReturnKeyType::Done, true}}) {
        f.cell.titleLabel()->setText(f.title);
        auto field = f.cell.textField();
        field->setText(f.text);
        field->setPlaceholder(f.placeholder);
        field->setKeyboardType(f.keyboard);
        field->setReturnKeyType(f.returnKey);
        field->setSecureTextEntry(f.secure);
        field->setDelegate(self);
        f.cell.setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
}

void AccountSettingViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    makeCells();
    std::weak_ptr<AccountSettingViewController> weak = std::static_pointer_cast<AccountSettingViewController>(shared_from_this());
    // The action holds only a weak reference, so if the controller is gone a tap does nothing.
    saveButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonItem::SystemItem::Save, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) self->saveAccount();
    });
    navigationItem().setRightBarButtonItem(saveButton_);
}

void AccountSettingViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    // focused_ gives the username field the focus on the first appearance only, not each time the
    // screen comes back.
    if (!focused_ && usernameCell_) {
        focused_ = true;
        usernameCell_->textField()->becomeFirstResponder();
    }
}

std::shared_ptr<ui::TableViewCell> AccountSettingViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& p) {
    makeCells();
    // In section 0, row 0 is the username cell and any other row is the password cell; every other
    // section reuses one "Cell" row with the registration text.
    if (p.section == 0) return p.row == 0 ? usernameCell_ : passwordCell_;
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(graphics::Color::darkGrayColor());
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    }
    cell->textLabel()->setText("ニコニコ動画の無料登録ページを開く");
    return cell;
}

void AccountSettingViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    // Only the registration row reacts to a tap; taps on the input cells are ignored here.
    if (p.section != 1) return;
    table.deselectRowAtIndexPath(p, true);
    ui::Application::shared().openURL(ServiceURLs::ServiceSecureURL() + "/secure/register");
}

bool AccountSettingViewController::textFieldShouldReturn(ui::TextField& field) {
    if (usernameCell_ && &field == usernameCell_->textField().get()) {
        if (passwordCell_) passwordCell_->textField()->becomeFirstResponder();
    } else {
        field.resignFirstResponder();
    }
    return true;
}

void AccountSettingViewController::saveAccount() {
    // A disabled Save means a check is still running, so a second call while it runs returns at
    // once.
    if (!usernameCell_ || !passwordCell_ || (saveButton_ && !saveButton_->isEnabled())) return;
    usernameCell_->textField()->resignFirstResponder();
    passwordCell_->textField()->resignFirstResponder();
    // The texts checked are the texts stored: copied here, while the fields cannot change.
    const std::string username = usernameCell_->textField()->text();
    const std::string password = passwordCell_->textField()->text();
    // One check at a time: Save stays disabled, under the loading view, until it ends.
    if (saveButton_) saveButton_->setEnabled(false);
    auto b = view()->bounds();
    // The loading view covers the lower half of the view; with bounds of 320×480 it gets the rect
    // (0, 240, 320, 240).
    auto loading = ui::View::make<LoadingView>(graphics::Rect(0, b.height() / 2, b.width(), b.height() / 2));
    loading->loadingLabel()->setText("アカウントの確認中...");
    view()->addSubview(loading);
    auto self = std::static_pointer_cast<AccountSettingViewController>(shared_from_this());
    // The lambda captures the two texts by value, so the worker checks the copies taken above.
    runInBackground<AccountSettingViewController>(self, [username, password](AccountSettingViewController& s) {
        s.checkAccount(username, password);
    });
}

void AccountSettingViewController::checkAccount(const std::string& username, const std::string& password) {
    // login answers an int code, which is wrapped in a Value and passed to the main-thread block
    // below.
    const int result = WebRequest::login(Value::dict({{RequestParams::username, username}, {RequestParams::password, password}}));

    performSelectorOnMainThreadWithBlocks([this, username, password](const Value& code) {
        LoadingView::removeFrom(*view());
        if (saveButton_) saveButton_->setEnabled(true);
        switch (code.intValue()) {
        case WEBREQUEST_LOGIN_OK:
            // The account is stored only after a successful login; if storing fails, the alert is
            // shown and the screen stays open.
            if (security::KeychainStatus why; !UserConfig::saveNicoAccount(Value::dict({{"USERNAME", username}, {"PASSWORD", password}}), &why)) {
                // Nothing was stored; the password never goes anywhere but the keyring.
                showAlert(accountNotSavedMessage(why));
                return;
            }
            if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
            break;
        case WEBREQUEST_LOGIN_ERROR: showAlert("メールアドレスまたはパスワードが間違っています。"); break;
        case WEBREQUEST_LOGIN_LOCK: showAlert("アカウントがロックされています。しばらくしてから確認してください。"); break;
        // Every other code, including a failed connection, gets the network message.
        default: showAlert("ネットワークに接続できませんでした。通信状態を確認してください。"); break;
        }
    }, Value(result), true);
}
