#pragma once
// Small additions that many screens use: icons tinted in one flat colour, pausing and
// resuming a layer's animations, and the pull-to-refresh header's last-update text.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/RefreshTableHeaderView.h"

// The bundle image of that name in colour c wherever it has ink, transparent elsewhere;
// null when there is no such image.
std::shared_ptr<graphics::Image> imageNamedWithColor(const std::string& name, const graphics::Color& c);

// YES freezes the layer's animations where they stand; NO lets them go on from there. A
// layer that is not paused goes on as it is.
void pauseAnimation(ui::Layer& layer, bool pause);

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
