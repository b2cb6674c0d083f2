#pragma once
// One notice: its title, its HTML body in a web view whose row grows with the content, and
// its date. Links in the body open in the desktop's browser.

#include <memory>

#include "core/models/Information.h"
#include "platform/ui/TableViewController.h"
#include "platform/web/WebView.h"

class InformationViewController : public ui::TableViewController,
                                  public ui::TableViewRowHeightDelegate,
                                  public web::WebViewDelegate {
public:
    explicit InformationViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped);
    ~InformationViewController() override;

    const std::shared_ptr<Information>& informationDetail() const { return informationDetail_; }
    void setInformationDetail(std::shared_ptr<Information> info) { informationDetail_ = std::move(info); }
    const std::shared_ptr<web::WebView>& webViewBody() const { return webViewBody_; }
    // From the view's load until the body's web view has finished (or failed) its load.
    bool isLoadingBody() const { return preparingBody_ || (webViewBody_ && webViewBody_->isLoading()); }

    // The body row's height for a fitting height of the web view.
    static double bodyRowHeight(double fittingHeight) { return fittingHeight + 10 < 60 ? 70 : fittingHeight + 10; }

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int) override { return 1; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& p) override;

    bool shouldStartLoadWithRequest(web::WebView&, const web::URLRequest& request, web::NavigationType type) override;
    void webViewDidFinishLoad(web::WebView&) override;

private:
    std::shared_ptr<Information> informationDetail_;
    std::shared_ptr<web::WebView> webViewBody_;
    bool preparingBody_ = false;
};
