#pragma once
// Where a drawn alert puts its box and buttons in a window of the program's size: the same
// alert is laid out here by the UI layer itself (same fonts, same text measuring), so a test
// of the real window clicks the buttons the program draws, not guessed points.

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace testsupport {

struct AlertLayout {
    graphics::Rect box;                   // window points
    std::vector<graphics::Rect> buttons;  // by button index (cancel first), window points
    graphics::Point centreOf(int index) const {
        const auto& r = buttons.at(static_cast<size_t>(index));
        return {r.midX(), r.midY()};
    }
};

// The layout of an alert shown over a key window of the given bounds (the screen's portrait
// bounds when empty). The key window of the caller's process is left as it was.
inline AlertLayout alertLayout(const std::string& title, const std::string& message, const std::string& cancel,
                               std::vector<std::string> others, graphics::Rect windowBounds = {}) {
    AlertLayout out;
    auto& app = ui::Application::shared();
    ui::Window* previous = app.keyWindow();
    {
        auto window = std::make_shared<ui::Window>(windowBounds);
        window->makeKeyWindow();
        auto alert = ui::AlertView::make(title, message, {}, cancel, std::move(others));
        alert->show();
        if (const auto& overlay = alert->overlayView(); overlay && !overlay->subviews().empty()) {
            const auto& box = overlay->subviews().front();
            out.box = box->convertRectToView(box->bounds(), window.get());
            for (const auto& b : alert->buttonViews())
                out.buttons.push_back(b ? b->convertRectToView(b->bounds(), window.get()) : graphics::Rect{});
        }
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex());  // no delegate: nobody is told
    }
    app.setKeyWindow(previous);
    return out;
}

}  // namespace testsupport
