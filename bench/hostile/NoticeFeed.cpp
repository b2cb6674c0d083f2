// The notice feed through the notice list as the side bar opens it: the list's thread asks the
// local service for the feed and reads it, and the main loop replaces the stored notices with
// it, one save per notice, while the list shows them. Shown when the list drops its loading
// view (after the last notice is stored and the table reloaded).
#include <memory>
#include <string>

#include "bench/hostile/HostileHarness.h"
#include "bench/hostile/NoticeList.h"

namespace {

std::string item(int i, const std::string& body) {
    return "<item createdAt=\"2012/01/01 09:30:00\" title=\"t" + std::to_string(i) + "\">" + body + "</item>";
}

using hostile::noticeList;
std::string feedOf(const std::string& items) { return hostile::noticeFeedOf(items); }

HOSTILE_CASE("notice feed", "flat: 100 notices of 64 KB", [](hostile::Run& run) {
    std::string items;
    for (int i = 0; i < 100; ++i) items += item(i, hostile::grow("", "&lt;b&gt;お知らせ&lt;/b&gt; ", 64 * 1024));
    noticeList(run, feedOf(items));
});
HOSTILE_CASE("notice feed", "many: 30,000 items, 1.6 MB", [](hostile::Run& run) {
    std::string items;
    for (int i = 0; i < 30000; ++i) items += item(i, "b");
    noticeList(run, feedOf(items));
});
void nested(hostile::Run& run, int depth) {
    const std::string text = hostile::grow("", "お知らせの本文 ", 8 * 1024 * 1024 / std::size_t(depth));
    std::string items;
    for (int i = 0; i < depth; ++i) items += "<item createdAt=\"2012/01/01 09:30:00\" title=\"n" + std::to_string(i) + "\">" + text;
    for (int i = 0; i < depth; ++i) items += "</item>";
    noticeList(run, feedOf(items));
}

HOSTILE_CASE("notice feed", "nested: 250 items in each other, 8 MB of text", [](hostile::Run& run) { nested(run, 250); });
HOSTILE_CASE("notice feed", "nested: 30 items in each other, 8 MB of text", [](hostile::Run& run) { nested(run, 30); });

}  // namespace
