#pragma once
// A small notification centre. Observers are called on the main thread: a post from the
// main thread delivers at once, a post from any other thread is handed to the main run
// loop. An observer is either tied to an owner held weakly (it stops when the owner goes)
// or removed with the token that adding it returned.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace foundation {

struct Notification {
    std::string name;
    Value userInfo;
    // Who posted it (compared, never dereferenced by the centre); null when nobody in particular.
    const void* object = nullptr;
};

class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observes one name (an empty name observes every notification).
    Token addObserver(const std::string& name, Handler handler);
    // The same, delivered only while the owner lives; the centre never keeps it alive.
    Token addObserver(const std::string& name, std::weak_ptr<const void> owner, Handler handler);
    void removeObserver(Token token);
    // Removes every observer tied to the owner.
    void removeObserversOf(const void* owner);

    void post(const std::string& name, Value userInfo = Value());
    // The same with the poster as the notification's object.
    void post(const std::string& name, Value userInfo, const void* object);

    std::size_t observerCount() const;  // live observers, for tests

private:
    struct Entry {
        Token token;
        std::string name;
        bool weaklyOwned;
        std::weak_ptr<const void> owner;
        const void* ownerAddress;
        Handler handler;
    };
    void deliver(const Notification& n);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    Token nextToken_ = 1;
};

}  // namespace foundation
