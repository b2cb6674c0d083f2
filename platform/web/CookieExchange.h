#pragma once
// The two halves of the exchange between the program's cookie store and a web engine's own
// jar, apart from the engine: what the jar changed goes into the store, through the store's
// rules; then the jar is brought to hold what the store holds, changing only what differs.

#include <vector>

#include "platform/net/CookieStore.h"

namespace web {

// Same identity and every attribute alike.
bool sameCookie(const net::Cookie& a, const net::Cookie& b);

// Brings into the store what the jar changed since base (what the jar held after the last
// exchange): new and changed cookies that the store's rules accept, and the removal of
// those gone from the jar (unless the store changed them meanwhile). A cookie the rules
// refuse is ignored, as an answer's would be.
void mergeJarIntoStore(const std::vector<net::Cookie>& jar, const std::vector<net::Cookie>& base,
                       net::CookieStore& store);

struct JarChanges {
    std::vector<net::Cookie> add;     // new or changed (an added cookie replaces its twin)
    std::vector<net::Cookie> remove;  // in the jar, not in the store
    bool empty() const { return add.empty() && remove.empty(); }
};

// What makes a jar that holds `jar` hold `store`.
JarChanges jarChanges(const std::vector<net::Cookie>& jar, const std::vector<net::Cookie>& store);

}  // namespace web
