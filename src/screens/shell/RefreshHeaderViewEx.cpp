/*
 * Formats the delegate's last-update date into the header label and stores the label's text in the
 * user defaults. With no delegate or no date, the label is cleared and nothing is stored or
 * synchronized.
 */
#include "screens/shell/RefreshHeaderViewEx.h"

#include <optional>

#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Label.h"

void RefreshHeaderViewEx::refreshLastUpdatedDate() {
    auto& label = lastUpdatedLabel();
    std::optional<foundation::Date> date;
    if (auto d = delegate()) date = d->refreshTableHeaderDataSourceLastUpdated(*this);
    if (!date) {
        label.setText("");
        return;
    }
    foundation::DateFormatter formatter("YYYY/MM/dd HH:mm:ss");
    label.setText("最終更新日: " + formatter.stringFromDate(*date));
    auto defaults = foundation::UserDefaults::standard();
    defaults->setObject(kLastRefreshKey, foundation::Value(label.text()));
    defaults->synchronize();
}
