/*
 * Shows the user's mylist groups as a list screen and opens a group's movies on tap. requestParams
 * reads the stored account, fetch asks for the group list, and storeResult puts a default-group
 * entry before whatever groups came back. So once a result is stored there is at least one row.
 * Rows are plain text cells, not ranking cells, which is why thumbnailURL and fillCell do nothing.
 * The reload button reaches the screen through a weak reference.
 */
#include "screens/browse/MyListTableViewController.h"

#include "core/ServiceRecords.h"
#include "core/UserConfig.h"
#include "core/UtilEx.h"
#include "core/WebRequest.h"
#include "platform/graphics/Font.h"
#include "screens/browse/MyListViewController.h"
#include "screens/shell/ShellTags.h"
#include "screens/shell/SlideViewController.h"
#include "screens/shell/ViewExtensions.h"

using foundation::Value;
using graphics::Color;

// The button captures the screen weakly, so the button kept in the screen's reloadLabel_ does not
// keep the screen alive; a tap after the screen is gone does nothing.
std::shared_ptr<ui::Button> makeReloadButton(const std::shared_ptr<ListScreenViewController>& screen) {
    auto button = ListScreenViewController::makeOptionButton(150, "再読み込み");
    std::weak_ptr<ListScreenViewController> weak = screen;
    button->addTarget(ui::TouchUpInside, [weak](ui::Control&) {
        if (auto s = weak.lock()) s->reloadList();
    });
    return button;
}

MyListTableViewController::MyListTableViewController() { setTitle("マイリスト一覧"); }

std::vector<std::shared_ptr<ui::View>> MyListTableViewController::extraToolbarViews() {
    // shared_from_this requires that a shared_ptr already owns this controller when the toolbar is
    // built.
    reloadLabel_ = makeReloadButton(std::static_pointer_cast<ListScreenViewController>(shared_from_this()));
    return {reloadLabel_};
}

Value MyListTableViewController::requestParams() {
    // The credentials are read afresh on each request, so a changed account applies at the next
    // load.
    Value account = UserConfig::getNicoAccount();
    return Value::dict({{RequestParams::username, account["USERNAME"]}, {RequestParams::password, account["PASSWORD"]}});
}

ListScreenViewController::Fetched MyListTableViewController::fetch(const Value& params) {
    return {WebRequest::getMyListGroup(params), false};
}

// Appends to what is stored, so the list holds a single load only if clearItems ran first; a
// non-array result still leaves the default entry.
void MyListTableViewController::storeResult(const Value& result) {
    mylistItems_.append(Value::dict({{MyListGroup::id, kDefaultGroupId}, {MyListGroup::name, kDefaultGroupName}}));
    if (result.isArray())
        for (const Value& group : result.arr()) mylistItems_.append(group);
}

std::shared_ptr<ui::TableViewCell> MyListTableViewController::makeItemCell(ui::TableView& table, int row) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = ui::View::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(Color::darkGrayColor());
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
        auto image = cell->imageView();
        image->setImage(imageNamedWithColor("255-box.png", Color::rgba(0.8, 0.8, 0.8, 1)), "255-box.png");
        image->setHighlightedImage(imageNamedWithColor("255-box.png", Color::whiteColor()), "255-box.png");
    }
    // The service escapes names as it escapes titles; they read decoded, as titles do.
    cell->textLabel()->setText(UtilEx::htmlEntityDecode(mylistItems_[row][MyListGroup::name].str()));
    return cell;
}

void MyListTableViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) {
    auto keep = shared_from_this();
    // Out-of-range rows are rejected before mylistItems_ is indexed.
    if (p.row < 0 || p.row >= itemCount()) return;
    const Value& group = mylistItems_[p.row];
    auto container = slideViewController();
    if (!container) return;
    auto list = std::make_shared<MyListViewController>();
    // The title is decoded like the row text, so it matches what was tapped; the first row passes
    // kDefaultGroupId as its group id.
    list->setTitle(UtilEx::htmlEntityDecode(group[MyListGroup::name].str()));
    list->setGroupId(group[MyListGroup::id].str());
    container->addSlideViewController(list, GROUP_TAG_MYLIST, true);
}
