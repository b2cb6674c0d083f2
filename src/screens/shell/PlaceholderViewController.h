#pragma once
// A plain white panel of a given width and title, where a screen is wanted only as a
// panel (no content of its own).

#include <string>

#include "platform/ui/ViewController.h"

class PlaceholderViewController : public ui::ViewController {
public:
    PlaceholderViewController(double width, const std::string& title) : width_(width) { setTitle(title); }
    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

private:
    double width_;
};
