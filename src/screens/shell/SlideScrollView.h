#pragma once

#include "platform/ui/ScrollView.h"

// One per panel: fills the container and bounces horizontally; the bounce is the drag.
class SlideScrollView : public ui::ScrollView {
public:
    using ScrollView::ScrollView;
    bool endDragging() const { return endDragging_; }
    void setEndDragging(bool e) { endDragging_ = e; }
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    bool endDragging_ = false;
};
