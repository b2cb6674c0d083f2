// A window of one pad that shows how it was pinched last: green after a pinch that spread
// the fingers, red after one that closed them; each ended pinch's scale goes to the output.
// The wheel-pinch test drives it with Ctrl + the wheel through x-input under Xvfb.
#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Color.h"
#include "platform/host/HostWindow.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

int main() {
    // SIGTERM closes the window as the user would, so the test sees a clean end.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        host::quit();
    }).detach();
    foundation::RunLoop::main().bindToCurrentThread();
    auto window = ui::View::make<ui::Window>(ui::Screen::main().bounds());
    auto root = std::make_shared<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto pad = root->view();
    pad->setBackgroundColor(graphics::Color::whiteColor());
    // Lines of text, so that the first picture is plainly drawn.
    for (int i = 0; i < 30; ++i) {
        auto line = ui::View::make<ui::Label>(graphics::Rect(20, 40 + 30.0 * i, 700, 24));
        line->setText("Ctrl + the wheel pinches here: up spreads, down closes " + std::to_string(i));
        line->setBackgroundColor(graphics::Color::clearColor());
        pad->addSubview(line);
    }
    auto pinch = std::make_shared<ui::PinchGestureRecognizer>([pad](ui::GestureRecognizer& g) {
        auto& p = static_cast<ui::PinchGestureRecognizer&>(g);
        if (p.state() != ui::GestureState::Ended) return;
        pad->setBackgroundColor(p.scale() > 1 ? graphics::Color{0, 1, 0, 1} : graphics::Color{1, 0, 0, 1});
        std::printf("pinch ended at scale %.3f with %zu fingers\n", p.scale(), p.numberOfTouches());
        std::fflush(stdout);
    });
    pad->addGestureRecognizer(pinch);
    return host::runWindow({"Pinch"});
}
