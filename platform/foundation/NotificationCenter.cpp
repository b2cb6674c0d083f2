/*
 * Keeps a list of observer entries, each with a token, a name and a handler, and optionally a weak
 * owner. An empty name matches every notification. A post on the main thread delivers at once;
 * from any other thread, delivery is posted to the main run loop. Delivery collects the matching
 * entries under the mutex and calls their handlers without it, so a handler may add or remove
 * observers.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each registration takes the next value of nextToken_, which is what removeObserver matches.
    Token t = nextToken_++;
    entries_.push_back(std::make_shared<Entry>(Entry{t, name, false, {}, nullptr, std::move(handler)}));
    return t;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, std::weak_ptr<const void> owner,
                                                          Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    Token t = nextToken_++;
    // The address is kept so that removeObserversOf can match after the owner is gone; an owner
    // that has already expired gives null.
    const void* address = owner.lock().get();
    entries_.push_back(std::make_shared<Entry>(Entry{t, name, true, std::move(owner), address, std::move(handler)}));
    return t;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const auto& e) { return e->token == token; });
}

void NotificationCenter::removeObserversOf(const void* owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const auto& e) { return e->weaklyOwned && e->ownerAddress == owner; });
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) {
        // Entries whose owner has expired stay in the list until the next delivery, but they are
        // not counted.
        return !e->weaklyOwned || !e->owner.expired();
    }));
}

void NotificationCenter::post(const std::string& name, Value userInfo) { post(name, std::move(userInfo), nullptr); }

void NotificationCenter::post(const std::string& name, Value userInfo, const void* object) {
    Notification n{name, std::move(userInfo), object};
    RunLoop& loop = RunLoop::main();
    if (loop.isMainThread()) {
        deliver(n);  // synchronous, as observers expect when they post themselves
        return;
    }
    // The notification is moved into the closure, and delivery then runs on the main thread.
    loop.post([this, n = std::move(n)] { deliver(n); });
}

void NotificationCenter::deliver(const Notification& n) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Entries whose owner has expired are dropped before matching, so their handlers are never
        // called.
        std::erase_if(entries_, [](const auto& e) { return e->weaklyOwned && e->owner.expired(); });
        for (const auto& e : entries_)
            if (e->name.empty() || e->name == n.name) targets.push_back(e);
    }
    for (const auto& e : targets) {
        {
            // An observer removed by an earlier handler of this same post is not called.
            std::lock_guard<std::mutex> lock(mutex_);
            if (std::find(entries_.begin(), entries_.end(), e) == entries_.end()) continue;
        }
        if (e->weaklyOwned) {
            auto alive = e->owner.lock();  // held for the call, so the owner cannot go mid-call
            if (!alive) continue;
            e->handler(n);
        } else {
            e->handler(n);
        }
    }
}

}  // namespace foundation
