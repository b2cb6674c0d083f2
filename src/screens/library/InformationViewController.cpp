/*
 * Shows one notice in three one-row sections: title, HTML body and date. The body's web view is
 * made in loadView and filled from viewDidLoad's background work, with the body wrapped in
 * kBodyFrame. The web view lives inside the section-1 cell. Each finished load reloads that row,
 * so heightForRowAtIndexPath measures the web view again.
 */
#include "screens/library/InformationViewController.h"

#include <cctype>

#include "core/ServiceText.h"
#include "core/extends/PerformBlocks.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Application.h"
#include "screens/library/InformationTableViewController.h"
#include "screens/shell/BackgroundWork.h"

namespace {

const char* const kBodyFrame =
    "<html><head></head><body><div style='font-family:Helvetica;font-size:14px'>%@</div></body></html>";

}  // namespace

InformationViewController::InformationViewController(ui::TableViewStyle style) : TableViewController(style) {}

InformationViewController::~InformationViewController() {
    // The web view's delegate is cleared so it no longer calls into this controller once it is
    // gone.
    if (webViewBody_) webViewBody_->setDelegate({});
}

void InformationViewController::loadView() {
    // The body's web view exists before the table asks for its first cells.
    webViewBody_ = ui::View::make<web::WebView>(graphics::Rect(5, 5, 190, 44));
    webViewBody_->setAutoresizingMask(ui::FlexibleWidth);
    webViewBody_->setDelegate(std::static_pointer_cast<InformationViewController>(shared_from_this()));
    webViewBody_->setDataDetectorTypes(web::DataDetectorNone);
    webViewBody_->setBackgroundColor(graphics::Color::clearColor());
    webViewBody_->setOpaque(false);
    TableViewController::loadView();
}

void InformationViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    auto v = view();
    v->setFrame({0, 0, 500, v->frame().height()});
    // The body is prepared on the page's worker (its cost grows with the text); the main
    // thread only hands the result to the web view.
    preparingBody_ = true;
    auto self = std::static_pointer_cast<InformationViewController>(shared_from_this());
    runInBackground<InformationViewController>(
        self, [body = informationDetail_ ? informationDetail_->body() : std::string()](InformationViewController& page) {
            std::string html = ServiceText::framedHtml(kBodyFrame, body);
            performSelectorOnMainThreadWithBlocks([&](const Value&) {
                page.preparingBody_ = false;
                page.webViewBody_->loadHTMLString(html);
            }, true);
        });
}

std::shared_ptr<ui::TableViewCell> InformationViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                   const ui::IndexPath& p) {
    const char* identifier = p.section == 0 ? "Cell" : p.section == 1 ? "BodyCell" : "Value1Cell";
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = ui::View::make<ui::TableViewCell>(p.section == 2 ? ui::TableViewCellStyle::Value1 : ui::TableViewCellStyle::Default,
                                                 identifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        // Only a newly made body cell takes the web view. The one web view is therefore added once
        // per created BodyCell, and its width follows that cell's content.
        if (p.section == 1) {
            cell->setClipsToBounds(true);
            auto content = cell->contentView();
            graphics::Rect f = webViewBody_->frame();
            webViewBody_->setFrame({f.x(), f.y(), content->bounds().width() - 10, f.height()});
            content->addSubview(webViewBody_);
        } else {
            cell->textLabel()->setFont(graphics::Font::boldSystemFontOfSize(14));
        }
        if (p.section == 2) {
            cell->textLabel()->setTextColor(graphics::Color::darkGrayColor());
            cell->detailTextLabel()->setFont(graphics::Font::systemFontOfSize(15));
        }
    }
    if (p.section == 0) cell->textLabel()->setText(informationDetail_ ? informationDetail_->title() : "");
    if (p.section == 2) {
        cell->textLabel()->setText("日付");
        cell->detailTextLabel()->setText(
            InformationTableViewController::dateText(informationDetail_ ? informationDetail_->createdAt() : std::nullopt));
    }
    return cell;
}

double InformationViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) {
    // Rows other than the body are 44 high. bodyRowHeight adds 10 for the margins and never goes
    // below 70: fitting 40 gives 50, under 60, so 70; fitting 80 gives 90.
    if (p.section != 1 || !webViewBody_) return 44;
    webViewBody_->sizeToFit();
    return bodyRowHeight(webViewBody_->sizeThatFits({0, 0}).height);
}

bool InformationViewController::shouldStartLoadWithRequest(web::WebView&, const web::URLRequest& request,
                                                           web::NavigationType type) {
    // The body's own text loads here; a tapped link goes to the desktop's browser.
    if (type != web::NavigationType::LinkClicked) return true;
    std::string scheme = request.url.scheme();
    // The scheme is compared in lower case, so HTTPS links open too. Other schemes are dropped,
    // and a clicked link never loads inside the web view.
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http" || scheme == "https") ui::Application::shared().openURL(request.url.absoluteString());
    return false;
}

void InformationViewController::webViewDidFinishLoad(web::WebView&) {
    // Row 0 of section 1 is the body. Reloading it makes the table ask for its height again now
    // that the content has loaded.
    if (isViewLoaded()) tableView()->reloadRowsAtIndexPaths({ui::IndexPath::forRow(0, 1)}, ui::TableViewRowAnimation::None);
}
