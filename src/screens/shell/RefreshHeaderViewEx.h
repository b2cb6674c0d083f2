#pragma once

#include <string>

#include "platform/graphics/Color.h"
#include "platform/ui/RefreshTableHeaderView.h"

// The program's pull-to-refresh header: the platform's header whose last-update line
// reads "最終更新日: " with the date, and is kept in the user defaults.
using RefreshHeaderViewDelegate = ui::RefreshTableHeaderDelegate;

class RefreshHeaderViewEx : public ui::RefreshTableHeaderView {
public:
    static constexpr const char* kLastRefreshKey = "RefreshTableView_LastRefresh";
    explicit RefreshHeaderViewEx(const graphics::Rect& frame, const std::string& arrowImageName = "grayArrow",
                                 const graphics::Color& textColor = graphics::Color::darkGrayColor())
        : RefreshTableHeaderView(frame, arrowImageName, textColor) {}
    void refreshLastUpdatedDate() override;
};
