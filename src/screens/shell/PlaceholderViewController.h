#pragma once
// The first screen of a section whose own screen is not built yet: a plain panel of that
// screen's width and title. The saved-movies one is locked against the group-size limit
// and counts its folder reloads, as its real screen will.

#include <string>

#include "platform/ui/ViewController.h"
#include "screens/shell/FolderReloadable.h"
#include "screens/shell/SlideViewController.h"

class PlaceholderViewController : public ui::ViewController {
public:
    PlaceholderViewController(double width, const std::string& title) : width_(width) { setTitle(title); }
    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    double width_;
};

class SavedMoviesPlaceholderViewController : public PlaceholderViewController, public SlideViewLockable, public FolderReloadable {
public:
    SavedMoviesPlaceholderViewController() : PlaceholderViewController(711, "保存動画") {}
    bool isViewLocked() override { return true; }
    void reloadFolder() override { ++reloads_; }
    int reloadCount() const { return reloads_; }

private:
    int reloads_ = 0;
};
