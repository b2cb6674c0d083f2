#pragma once
// One worker that takes a queue of service text work in turn, never two at once, so that a
// layout that runs on (the layout engine cannot be stopped) holds up the work behind it
// instead of adding to it. The newest work goes first: it is what the user looks at now (the
// panel opened last, the tiles that came into view last). Each piece of work carries a ticket; a ticket that is gone, or
// that a newer piece of the same owner replaced, is dropped without running. The worker is
// an ordinary counted one (see Workers): it lives while there is work and ends after.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace web {

class HtmlWorkQueue {
public:
    // Runs work in turn while its ticket lives. A piece of work with an owner replaces the
    // owner's pieces that wait (not the one running): a newer load makes an older one moot.
    void add(std::function<void()> work, std::weak_ptr<const void> ticket, const void* owner = nullptr);

private:
    struct Item {
        std::function<void()> work;
        std::weak_ptr<const void> ticket;
        const void* owner;
    };
    void drain();

    mutable std::mutex mutex_;
    std::deque<Item> items_;
    bool running_ = false;
};

}  // namespace web
