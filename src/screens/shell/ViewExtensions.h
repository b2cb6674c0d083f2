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

// The bundle image of that name in colour c wherever it has ink, transparent elsewhere;
// null when there is no such image.
std::shared_ptr<graphics::Image> imageNamedWithColor(const std::string& name, const graphics::Color& c);

// YES freezes the layer's animations where they stand; NO lets them go on from there. A
// layer that is not paused goes on as it is.
void pauseAnimation(ui::Layer& layer, bool pause);

class RefreshHeaderViewEx;

class RefreshHeaderViewDelegate {
public:
    virtual ~RefreshHeaderViewDelegate() = default;
    // The date of the last update, or none when the delegate does not tell it.
    virtual std::optional<foundation::Date> refreshTableHeaderDataSourceLastUpdated(RefreshHeaderViewEx&) {
        return std::nullopt;
    }
};

class RefreshHeaderViewEx : public ui::View {
public:
    static constexpr const char* kLastRefreshKey = "RefreshTableView_LastRefresh";
    explicit RefreshHeaderViewEx(const graphics::Rect& frame);
    void setDelegate(std::weak_ptr<RefreshHeaderViewDelegate> d) { delegate_ = std::move(d); }
    ui::Label& lastUpdatedLabel() const { return *label_; }
    void refreshLastUpdatedDate();

private:
    std::weak_ptr<RefreshHeaderViewDelegate> delegate_;
    std::shared_ptr<ui::Label> label_;
};
