#pragma once
// The advanced options of the settings dialog: screen sleep, the two search sorts, the
// amount of comments, rotation, removing finished tasks, the badge, economy quality for
// direct play, and the landscape right pane.

#include "screens/library/OptionSettingViewController.h"

class AdvancedSettingViewController : public OptionSettingViewController {
public:
    explicit AdvancedSettingViewController(ui::TableViewStyle style = ui::TableViewStyle::Grouped);

    // The element at the index (0: the label) of the sort choice whose key is the stored
    // value of the setting; empty when none matches.
    static std::string categoryText(const std::string& sortKeyName, int index);

protected:
    std::string valueText(const Row& row) const override;
    void didStore(const Row& row, const std::string& previous, const std::string& now) override;
};
