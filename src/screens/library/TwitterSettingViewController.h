#pragma once
// The Twitter pane's options: the default hash tag, the number of tweets, and whether the
// pane shows the current movie's tweets.

#include "screens/library/OptionSettingViewController.h"

class TwitterSettingViewController : public OptionSettingViewController {
public:
    explicit TwitterSettingViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped);
};
