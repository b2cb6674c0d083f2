#include "platform/web/HtmlWorkQueue.h"

#include <utility>

#include "platform/foundation/Workers.h"

namespace web {

void HtmlWorkQueue::add(std::function<void()> work, std::weak_ptr<const void> ticket, const void* owner) {
    bool start = false;
    std::deque<Item> replaced;  // let go outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (owner) {
            for (auto it = items_.begin(); it != items_.end();) {
                if (it->owner != owner) {
                    ++it;
                    continue;
                }
                replaced.push_back(std::move(*it));
                it = items_.erase(it);
            }
        }
        items_.push_back({std::move(work), std::move(ticket), owner});
        if (!running_) running_ = start = true;
    }
    if (start) foundation::startWorker([this] { drain(); });
}

void HtmlWorkQueue::drain() {
    for (;;) {
        Item item;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (items_.empty()) {
                running_ = false;
                return;
            }
            item = std::move(items_.back());
            items_.pop_back();
        }
        // Held while it runs: a ticket let go meanwhile frees nothing the work uses. Moot
        // work is dropped here, its captures let go on this thread.
        if (auto ticket = item.ticket.lock()) item.work();
        item = {};
    }
}

}  // namespace web
