#pragma once
// The application delegate: start-up in its fixed order, the background keep-alive with
// the badge countdown, termination, the URL scheme ornivo://play/<id> and the rule of one
// active movie player. Screens reach the shell through it.

#include <memory>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Application.h"
#include "screens/shell/ActivePlayer.h"
#include "screens/shell/EventInterceptWindow.h"
#include "screens/shell/OrnivoViewController.h"

class OrnivoAppDelegate : public ui::ApplicationDelegate, public std::enable_shared_from_this<OrnivoAppDelegate> {
public:
    static constexpr int kBadgeStart = 10;
    static constexpr double kBadgeTick = 60.0;

    // The shared application's delegate when it is this class, else null.
    static std::shared_ptr<OrnivoAppDelegate> shared();
    // The root controller's view, through the shared delegate's window; null before start-up.
    static std::shared_ptr<ui::View> rootView();

    // Makes the window (covering the screen) and the root controller, as the main
    // interface file would, before start-up.
    OrnivoAppDelegate();

    const std::shared_ptr<EventInterceptWindow>& window() const { return window_; }
    const std::shared_ptr<OrnivoViewController>& viewController() const { return viewController_; }
    std::shared_ptr<SlideViewController> slideViewController() const;
    std::shared_ptr<SideBarTableViewController> sideBarTableViewController() const;

    void checkNicoMoviePlayer(const std::shared_ptr<ActivePlayer>& player);
    void removeNicoMoviePlayer() { playingNicoMoviePlayer_.reset(); }
    std::shared_ptr<ActivePlayer> playingNicoMoviePlayer() const { return playingNicoMoviePlayer_.lock(); }

    bool didFinishLaunching(ui::Application& app, const foundation::Value& options) override;
    void didEnterBackground(ui::Application& app) override;
    void willTerminate(ui::Application& app) override;
    bool openURL(ui::Application& app, const std::string& url, const std::string& sourceApplication,
                 const foundation::Value& annotation) override;

    ui::Application::BackgroundTaskIdentifier backgroundTask() const { return backgroundTask_; }
    const std::shared_ptr<foundation::Timer>& backgroundTimer() const { return backgroundTimer_; }

    // The system folders and the existing folder directories, once per store. Only
    // directories become folders; a failed look-up of the system folders inserts nothing.
    static void createDefaultDatas(store::ManagedObjectContext& context, const std::string& cachesDirectory);

    // A movie page that loads from the service (the URL scheme, list rows, links).
    static std::shared_ptr<ui::ViewController> makeMoviePage(const std::string& movieId, const std::string& title);

private:
    void onBackgroundCheck();
    void endCountdown();
    void backgroundTaskExpired(ui::Application::BackgroundTaskIdentifier expired);

    std::shared_ptr<EventInterceptWindow> window_;
    std::shared_ptr<OrnivoViewController> viewController_;
    ui::Application::BackgroundTaskIdentifier backgroundTask_ = ui::Application::kInvalidBackgroundTask;
    std::shared_ptr<foundation::Timer> backgroundTimer_;
    std::weak_ptr<ActivePlayer> playingNicoMoviePlayer_;
};
