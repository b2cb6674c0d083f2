/*
 * Shows a three-section settings table: the program's short version in section 0, the licence and
 * privacy pages in section 1, and two outside addresses in section 2. Row text comes from kLabels
 * by section and row. A tap in section 1 pushes a page that loads one bundled HTML file into a web
 * view; a tap in section 2 hands an address to the application to open.
 */
#include "screens/library/VersionSettingViewController.h"

#include "core/ServiceURLs.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/web/WebView.h"

namespace {

// Indexed as [section][row]. Section 0 has one row, so its second entry is never read.
const char* const kLabels[3][2] = {{"バージョン", ""}, {"ライセンス情報", "プライバシーポリシー"},
                                   {"作者のツイッターを開く", "サポートサイトを開く"}};

// A plain page whose whole view is a web view showing one of the bundle's pages.
class LocalPageViewController : public ui::ViewController {
public:
    // The title goes to the pushed page's navigation bar; the resource name is kept until the view
    // loads.
    LocalPageViewController(std::string resource, std::string title) : resource_(std::move(resource)) {
        setTitle(std::move(title));
    }
    void loadView() override {
        // The starting frame is replaced once the page is pushed: the flexible size mask makes the
        // web view fill its container.
        auto page = ui::View::make<web::WebView>(graphics::Rect(0, 0, 600, 556));
        page->setScalesPageToFit(true);
        page->setAutoresizingMask(ui::FlexibleSize);
        setView(page);
    }
    void viewDidLoad() override {
        ViewController::viewDidLoad();
        auto page = std::static_pointer_cast<web::WebView>(view());
        // When the bundle lookup finds nothing, the path is built by hand from the resources
        // directory and the resource name, so a load is still attempted.
        auto path = foundation::bundle::pathForResource(resource_, "");
        page->loadRequest({web::URL::fileURLWithPath(path ? *path : foundation::bundle::resourcesDirectory() + "/" + resource_)});
    }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    std::string resource_;
};

}  // namespace

std::shared_ptr<ui::TableViewCell> VersionSettingViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                      const ui::IndexPath& p) {
    const bool version = p.section == 0;
    // Two identifiers keep the two cell styles apart, so a reused cell always has the style its
    // section needs.
    const char* identifier = version ? "Cell" : "DetailCell";
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        // Fonts, colours and selection style are set only when a cell is first made; a reused cell
        // keeps them from then on.
        cell = ui::View::make<ui::TableViewCell>(version ? ui::TableViewCellStyle::Value1 : ui::TableViewCellStyle::Default,
                                                 identifier);
        cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
        cell->textLabel()->setTextColor(graphics::Color::darkGrayColor());
        if (version) {
            cell->detailTextLabel()->setFont(graphics::Font::systemFontOfSize(15));
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        } else {
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
        }
    }
    cell->textLabel()->setText(kLabels[p.section][p.row]);
    // Only the version row has a detail label that is read; the other sections use the Default
    // style.
    if (version) cell->detailTextLabel()->setText(foundation::bundle::shortVersion());
    return cell;
}

void VersionSettingViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) {
    if (p.section == 1) {
        auto page = std::make_shared<LocalPageViewController>(p.row == 0 ? "license.html" : "privacy.html",
                                                              kLabels[1][p.row]);
        // Without a navigation controller the tap does nothing, and the row stays selected.
        if (auto nav = navigationController()) nav->pushViewController(page, true);
    } else if (p.section == 2) {
        // The row is deselected at once because this screen stays in place while the address opens
        // elsewhere.
        table.deselectRowAtIndexPath(p, true);
        ui::Application::shared().openURL(p.row == 0 ? ServiceURLs::AuthorPageURL() : ServiceURLs::SupportSiteURL());
    }
}
