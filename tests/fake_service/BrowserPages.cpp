/*
 * Builds the HTML pages that the service's browser pages answer with: the video top, the ranking,
 * the two "my" pages and a watch page per sample movie. routeBrowserPages picks a page from the
 * path and the login state and assembles it from pageOf, header, loginLink and movieLinks over
 * sampleMovies(). It returns false for any other path so that the caller can try its own routes.
 * insertPlayerContainer puts the player area right after the `<body>` tag of a page built
 * elsewhere.
 */
#include "tests/fake_service/BrowserPages.h"

#include <httplib.h>

#include <algorithm>

#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/SampleCatalog.h"

namespace fakeservice {

namespace {

// Escapes &, <, > and the double quote so that catalog text can sit in element content and
// double-quoted attributes; every other byte is copied as it is.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Only the title is escaped here; the body goes in verbatim, so callers escape their own text and
// may pass markup.
std::string pageOf(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
           "</title></head>\n<body>" + body + "</body></html>\n";
}

// `secure` is the HTTPS base; `next_url=%2F` is "/" percent-encoded, so the form leads back to the
// site root.
std::string loginLink(const std::string& secure) {
    return "<p class=\"login\"><a href=\"" + secure + "/secure/login_form?next_url=%2F\">ログイン</a></p>";
}

// Links the first min(count, catalog size) sample movies, in catalog order; asking for 30 from a
// 12-movie catalog gives 12 items.
std::string movieLinks(const std::string& site, size_t count) {
    std::string out = "<ol>";
    const auto& movies = sampleMovies();
    for (size_t i = 0; i < std::min(count, movies.size()); ++i)
        out += "<li><a href=\"" + site + "/watch/" + movies[i].id + "\">" + escapeHtml(movies[i].title) + "</a></li>";
    return out + "</ol>";
}

std::string header(const std::string& site) {
    return "<div id=\"siteHeader\"><a href=\"" + site + "/video_top/\">トップ</a> <a href=\"" + site +
           "/ranking\">ランキング</a> <a href=\"" + site + "/my/\">マイページ</a></div>";
}

}  // namespace

// 6 is the length of "<body>", so the container lands just inside the body; a page without that
// tag is left unchanged.
void insertPlayerContainer(std::string& page) {
    auto at = page.find("<body>");
    if (at != std::string::npos) page.insert(at + 6, kPlayerContainer);
}

bool routeBrowserPages(const RecordedRequest& r, httplib::Response& res, const std::string& site,
                       const std::string& secure, bool loggedIn) {
    const std::string& p = r.path;
    auto html = [&](const std::string& s) {
        res.set_content(s, "text/html; charset=utf-8");
        return true;
    };
    // Logged-in pages get no login paragraph; logged-out pages get the login link after the
    // header.
    const std::string account = loggedIn ? "" : loginLink(secure);
    if (p == "/video_top/") {
        return html(pageOf("動画トップ", header(site) + account + "<h1>動画トップ</h1>" + movieLinks(site, 12)));
    }
    if (p == "/ranking") {
        return html(pageOf("ランキング", header(site) + account + "<h1>ランキング</h1>" + movieLinks(site, 30)));
    }
    // Logged out, both paths give the same login prompt page; logged in, the list page shows 5
    // movies and the plain page 3.
    if (p == "/my/" || p == "/my/mylist") {
        if (!loggedIn) return html(pageOf("ログイン", header(site) + "<p>ログインしてください</p>" + loginLink(secure)));
        bool mylist = p == "/my/mylist";
        return html(pageOf(mylist ? "マイリスト" : "マイページ",
                           header(site) + "<h1>" + (mylist ? "マイリスト" : "マイページ") + "</h1><p>" + kUser +
                               "</p>" + movieLinks(site, mylist ? 5 : 3)));
    }
    // The prefix test is rfind at position 0; substr(7) strips the 7 characters of "/watch/".
    if (p.rfind("/watch/", 0) == 0) {
        const SampleMovie* m = findSampleMovie(p.substr(7));
        if (!m) {
            // A deleted movie, or one that never was: the site's page that says so.
            res.status = 404;
            return html(pageOf("動画が見つかりません",
                               header(site) + account +
                                   "<h1>お探しの動画は見つかりませんでした</h1><p class=\"notFound\">動画は削除されたか、"
                                   "アドレスが間違っています。</p><p><a href=\"" + site + "/video_top/\">動画トップへ</a></p>"));
        }
        std::string body = header(site);
        if (loggedIn) {
            body += kPlayerContainer;
            // substr(2) drops the first two characters of the id, so an id "sm9" passes 9 to the
            // script.
            body += "<script>Nico.Watch.addVideoToDeflist(" + m->id.substr(2) + ", '" + kDefListToken + "');</script>";
        } else {
            body += "<p>ログインしてください</p>" + loginLink(secure);
        }
        body += "<h1>" + escapeHtml(m->title) + "</h1><p class=\"description\">" + escapeHtml(m->description) + "</p>";
        std::string page = pageOf(m->title, body);
        if (loggedIn) {
            // pageOf always emits "</head>", so find never misses here; only logged-in watch pages
            // carry the canonical link.
            page.insert(page.find("</head>"), "<link rel=\"canonical\" href=\"/watch/" + m->id + "\">");
        }
        return html(page);
    }
    // False, not a 404, so that the caller's own routes and its not-found answer still apply.
    return false;
}

}  // namespace fakeservice
