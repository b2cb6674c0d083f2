// Pages and XML built against a backtracking reader, read as the service client reads them on
// a worker, their records handed to the main thread: search pages whose fields repeat without
// end, a public mylist page of preload calls that never close, and a comment packet of many
// namespace prefixes with a large record left out.
#include <functional>
#include <string>

#include "bench/hostile/HostileHarness.h"
#include "bench/hostile/WorkerRead.h"
#include "core/ServiceParsers.h"
#include "core/ServiceRecords.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Workers.h"

namespace {

constexpr std::size_t kAnswerCap = std::size_t(32) << 20;  // the client's cap on an answer

// A search page of one block of `unit` over and over to `size`, then a real block of one item.
std::string searchPage(const std::string& unit, std::size_t size) {
    const std::string real =
        R"(<div id="item2_thumb"><img src="t.jpg" alt="" class="img_std96"><p class="vinfo_length"><span>1:00</span></p>)"
        R"(<b class="vinfo_view">1</b><b class="vinfo_res">1</b><b class="vinfo_mylist">1</b><i>2011年1月1日 3:04</i>)"
        R"(<a href="watch/sm1" class="watch" title="t">t</a><p title="d">d</p></div><td>x</td>)";
    return hostile::grow("<html><body><div id=\"item1_thumb\">", unit, size) + "</div><td>x</td>" + real + "</body></html>";
}

void search(hostile::Run& run, std::string page) {
    hostile::readOnWorker(run, "search results", [&] { return ServiceParsers::parseSearchPage(page)[SearchPage::items]; });
}

HOSTILE_CASE("page answers", "search: 4 MB of items without a time (client)", [](hostile::Run& run) {
    search(run, searchPage(R"(<img src="a" alt="" class="img_std96"><p class="vinfo_length"><span>1</span></p>)"
                           R"(<b class="vinfo_view">1</b><b class="vinfo_res">1</b><b class="vinfo_mylist">1</b> )",
                           4 << 20));
});

HOSTILE_CASE("page answers", "search: 4 MB of block starts (client)", [](hostile::Run& run) {
    search(run, searchPage("<div id=\"item1_thumb\"></div><p>x</p>", 4 << 20));
});

HOSTILE_CASE("page answers", "search: a 4 MB link of links (client)", [](hostile::Run& run) {
    search(run, searchPage(R"(<img src="a" alt="" class="img_std96"><p class="vinfo_length"><span>1</span></p>)"
                           R"(<b class="vinfo_view">1</b><b class="vinfo_res">1</b><b class="vinfo_mylist">1</b>)"
                           R"(<i>2011年1月1日 3:04</i><b title=')" +
                               hostile::grow("", R"(<a href="x" title="t" )", 4 << 20) + "'></b>",
                           1));
});

HOSTILE_CASE("page answers", "public mylist: 4 MB of open preload calls (client)", [](hostile::Run& run) {
    const std::string page = hostile::grow("<html><script>", "Mylist.preload(1,", 4 << 20) + "</script></html>";
    hostile::readOnWorker(run, "mylist items", [&] { return ServiceParsers::parsePublicMyListPage(page); });
});

HOSTILE_CASE("page answers", "comments: 30 levels of 256 prefixes, 28 MB left out (client)", [](hostile::Run& run) {
    std::string head = "<packet>";
    std::string tail = "</packet>";
    for (int level = 0; level < 30; ++level) {
        head += "<l";
        for (int i = 0; i < 256; ++i) head += " xmlns:p" + std::to_string(i) + "=\"u\"";
        head += ">";
        tail = "</l>" + tail;
    }
    std::string chats;
    for (int i = 0; i < 10000; ++i) chats += "<chat no=\"1\">c</chat>";
    const std::string packet = hostile::grow(head + chats + "<chat>", "<p1:e/>", kAnswerCap - 4096) + "</chat>" + tail;
    hostile::readOnWorker(run, "comments", [&] { return ServiceParsers::parseComments(packet); });
});

HOSTILE_CASE("page answers", "comments: 10,000, then 28 MB of elements in one left out (client)", [](hostile::Run& run) {
    std::string chats;
    for (int i = 0; i < 10000; ++i) chats += "<chat no=\"1\">c</chat>";
    const std::string packet = hostile::grow("<packet>" + chats + "<chat>", "<e/>", kAnswerCap - 4096) + "</chat></packet>";
    hostile::readOnWorker(run, "comments", [&] { return ServiceParsers::parseComments(packet); });
});

}  // namespace
