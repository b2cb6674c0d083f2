#include "platform/web/CookieExchange.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

namespace web {
namespace {

using Key = std::tuple<std::string, std::string, std::string>;

Key keyOf(const net::Cookie& c) {
    std::string domain = c.domain;
    std::transform(domain.begin(), domain.end(), domain.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch); });
    return {std::move(domain), c.path, c.name};
}

// Jars hold thousands of cookies: looked up by identity, not searched.
std::map<Key, const net::Cookie*> byIdentity(const std::vector<net::Cookie>& list) {
    std::map<Key, const net::Cookie*> out;
    for (const auto& c : list) out[keyOf(c)] = &c;
    return out;
}

const net::Cookie* find(const std::map<Key, const net::Cookie*>& index, const net::Cookie& c) {
    auto it = index.find(keyOf(c));
    return it == index.end() ? nullptr : it->second;
}

}  // namespace

bool sameCookie(const net::Cookie& a, const net::Cookie& b) {
    return a.sameIdentity(b) && a.value == b.value && a.expires == b.expires && a.secure == b.secure &&
           a.httpOnly == b.httpOnly && a.sameSite == b.sameSite;
}

void mergeJarIntoStore(const std::vector<net::Cookie>& jar, const std::vector<net::Cookie>& base,
                       net::CookieStore& store) {
    auto inBase = byIdentity(base);
    auto inJar = byIdentity(jar);
    std::vector<net::Cookie> heldList = store.allCookies();
    auto held = byIdentity(heldList);
    for (const auto& c : jar) {
        if (!net::CookieStore::isAcceptable(c)) continue;
        const net::Cookie* before = find(inBase, c);
        if (!before || !sameCookie(*before, c)) store.setCookie(c);
    }
    for (const auto& c : base) {
        // Still there (a refused change of it included: the store keeps its own).
        if (find(inJar, c)) continue;
        // Gone from the jar (deleted or expired by a page): gone from the store, unless the
        // store changed it meanwhile.
        const net::Cookie* now = find(held, c);
        if (now && sameCookie(*now, c)) store.deleteCookie(c);
    }
}

JarChanges jarChanges(const std::vector<net::Cookie>& jar, const std::vector<net::Cookie>& store) {
    JarChanges changes;
    auto inJar = byIdentity(jar);
    auto inStore = byIdentity(store);
    for (const auto& c : store) {
        const net::Cookie* there = find(inJar, c);
        if (!there || !sameCookie(*there, c)) changes.add.push_back(c);
    }
    for (const auto& c : jar)
        if (!find(inStore, c)) changes.remove.push_back(c);
    return changes;
}

}  // namespace web
