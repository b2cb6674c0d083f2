#pragma once
// The busy box (a dark box with a spinner and "読み込み中..." that blocks every touch) and the
// fading message (a text in that box that fades away by itself).

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class LoadingViewController : public ui::ViewController {
public:
    static constexpr double kBoxSize = 120;
    static constexpr double kFadeDuration = 2.5;

    const std::shared_ptr<ui::View>& baseView() { view(); return baseView_; }
    const std::shared_ptr<ui::Label>& loadingLabel() { view(); return loadingLabel_; }

    // Puts the busy box on the root view; touches are blocked until removeView.
    void showDialogView();
    void removeView();
    // Shows the text, fades it out over 2.5 s and removes it; touches pass meanwhile. The
    // message holds itself until it is gone.
    void showFadeOutView(const std::string& text);

    void loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<ui::View> baseView_;
    std::shared_ptr<ui::Label> loadingLabel_;
};
