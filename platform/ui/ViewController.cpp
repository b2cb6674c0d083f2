/*
 * Gives each controller a view built on first use and records every constructed controller in a
 * process-wide list so that memory warnings can reach them all. view() runs loadView, then
 * viewDidLoad, and setView keeps the view's back pointer to its controller in step.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// Raw pointers, oldest first: the constructor appends and the destructor erases.
std::vector<ViewController*>& registry() {
    static std::vector<ViewController*> r;
    return r;
}
}  // namespace

ViewController::ViewController() { registry().push_back(this); }

ViewController::~ViewController() {
    forgetFirstResponder();
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
    // Clears the back pointer only if the view still names this controller, since another
    // controller may have taken the view with setView.
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
}

std::vector<std::shared_ptr<ViewController>> ViewController::liveControllers() {
    std::vector<std::shared_ptr<ViewController>> out;
    for (auto* c : registry())
        if (auto p = c->weak_from_this().lock()) out.push_back(p);
    return out;
}

std::shared_ptr<View> ViewController::view() {
    // loading_ stops recursion: a call to view() made inside loadView returns null instead of
    // loading again.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        if (!view_) setView(View::make(Screen::main().applicationFrame(Application::shared().statusBarOrientation())));
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const std::shared_ptr<View>& v) {
    if (view_ && view_->controller_ == this) view_->controller_ = nullptr;
    view_ = v;
    if (view_) view_->controller_ = this;
}

void ViewController::loadView() {
    setView(View::make(Screen::main().applicationFrame(Application::shared().statusBarOrientation())));
}

void ViewController::setTitle(const std::string& t) {
    title_ = t;
    navigationItem().setTitle(t);
}

NavigationItem& ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>();
        navigationItem_->setTitle(title_);
    }
    return *navigationItem_;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::shared().statusBarOrientation();
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) {
    return o == InterfaceOrientation::Portrait;
}

void ViewController::didReceiveMemoryWarning() {
    if (view_ && !view_->window() && !view_->superview()) {
        // keep holds the view until viewDidUnload returns, since setView(nullptr) may drop the
        // last other reference.
        auto keep = view_;
        setView(nullptr);
        viewDidUnload();
    }
}

Responder* ViewController::nextResponder() const {
    if (view_) {
        if (auto s = view_->superview()) return s.get();
    }
    return nullptr;
}

}  // namespace ui
