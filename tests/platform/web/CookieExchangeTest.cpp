// The exchange between the cookie store and a web engine's jar, apart from the engine: what
// a jar changed reaches the store through its rules, and a jar is brought to the store by
// changing only the cookies that differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/web/CookieExchange.h"

using net::Cookie;
using net::CookieStore;
using net::SameSite;

namespace {

// A cookie with the given name, value and domain, path "/", no expiry and both flags false.
Cookie cookie(const std::string& name, const std::string& value = "1", const std::string& domain = "127.0.0.1") {
    return {name, value, domain, "/", std::nullopt, false, false};
}

// Names only, sorted, so results compare regardless of the order in which the functions return
// them.
std::vector<std::string> names(const std::vector<Cookie>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CookieExchangeTest, AJarIsBroughtToTheStoreByChangingOnlyWhatDiffers) {
    std::vector<Cookie> store;
    // Fifty cookies, c0 to c49; every case starts the jar and the store as copies of this list.
    for (int i = 0; i < 50; ++i) store.push_back(cookie("c" + std::to_string(i)));
    struct Case {
        const char* what;
        std::function<void(std::vector<Cookie>& jar, std::vector<Cookie>& store)> change;
        std::vector<std::string> added, removed;
    };
    const Case cases[] = {
        {"nothing changed", [](auto&, auto&) {}, {}, {}},
        {"one value", [](auto&, auto& s) { s[7].value = "2"; }, {"c7"}, {}},
        {"one expiry (a search's layout cookie)", [](auto&, auto& s) { s[3].expires = 4000000000; }, {"c3"}, {}},
        {"SameSite", [](auto&, auto& s) { s[4].sameSite = SameSite::Strict; }, {"c4"}, {}},
        {"HttpOnly and Secure", [](auto&, auto& s) { s[5].httpOnly = s[6].secure = true; }, {"c5", "c6"}, {}},
        {"a new one", [](auto&, auto& s) { s.push_back(cookie("new")); }, {"new"}, {}},
        {"one gone from the store", [](auto&, auto& s) { s.erase(s.begin() + 9); }, {}, {"c9"}},
        {"host-only became a domain's",
         [](auto&, auto& s) { s[1].domain = ".example.org"; }, {"c1"}, {"c1"}},
        {"a jar cookie the store never took", [](auto& j, auto&) { j.push_back(cookie("ip", "1", ".0.1")); }, {}, {"ip"}},
    };
    // jarChanges lists what to add to the jar and what to remove from it so that it matches the
    // store. A changed attribute comes back as an add of that cookie. Moving c1 from host-only to
    // a domain both removes the old cookie and adds the new one. A jar cookie the store lacks is
    // removed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Cookie> jar = store, now = store;
        c.change(jar, now);
        auto changes = web::jarChanges(jar, now);
        EXPECT_EQ(names(changes.add), c.added);
        EXPECT_EQ(names(changes.remove), c.removed);
    }
}

TEST(CookieExchangeTest, WhatAJarChangedReachesTheStoreThroughItsRules) {
    CookieStore store("");
    const std::vector<Cookie> base = {cookie("kept"), cookie("deleted"), cookie("changedMeanwhile"), cookie("big")};
    for (const auto& c : base) store.setCookie(c);
    Cookie meanwhile = cookie("changedMeanwhile", "store");
    store.setCookie(meanwhile);

    Cookie strict = cookie("strict");
    strict.sameSite = SameSite::Strict;
    strict.httpOnly = true;
    std::vector<Cookie> jar = {cookie("kept"),
                               cookie("big", std::string(CookieStore::kMaxCookieBytes + 1, 'x')),
                               strict,
                               cookie("ip", "1", ".0.1"),
                               cookie("suffix", "1", ".co.jp"),
                               cookie("domain", "1", ".example.org")};
    // Compared with base, the jar dropped deleted and changedMeanwhile. deleted leaves the store,
    // while changedMeanwhile, whose store value no longer matches base, keeps the store's value.
    // Of the new cookies, those for .0.1 and .co.jp are not taken and the one for .example.org is.
    // big's new value, one byte past kMaxCookieBytes, is refused.
    web::mergeJarIntoStore(jar, base, store);

    auto all = store.allCookies();
    EXPECT_EQ(names(all), (std::vector<std::string>{"big", "changedMeanwhile", "domain", "kept", "strict"}));
    for (const auto& c : all) {
        if (c.name == "strict") {
            EXPECT_EQ(c.sameSite, SameSite::Strict);
            EXPECT_TRUE(c.httpOnly);
        }
        if (c.name == "big") {
            EXPECT_EQ(c.value, "1") << "a refused change leaves the store's cookie";
        }
        if (c.name == "changedMeanwhile") {
            EXPECT_EQ(c.value, "store");
        }
    }
}

}  // namespace
