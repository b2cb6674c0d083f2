#pragma once
// What the movie page asks of the landscape right pane and of the web browser's panel.
// The page knows the panes only by these roles: the container's right pane is whichever
// one the settings chose.

#include <memory>
#include <string>

namespace web { class WebView; }

// The Twitter pane: searches tweets for a keyword.
class TweetSearchPane {
public:
    virtual ~TweetSearchPane() = default;
    virtual void setKeyword(const std::string& keyword) = 0;
    virtual void callWebRequest() = 0;
};

// The related-movies pane: lists the movies related to one.
class RelatedMoviesPane {
public:
    virtual ~RelatedMoviesPane() = default;
    virtual void setMovieId(const std::string& movieId) = 0;
    virtual void callWebRequest() = 0;
};

// The web browser: the first panel of the browser section.
class BrowserPanel {
public:
    virtual ~BrowserPanel() = default;
    virtual std::shared_ptr<web::WebView> webView() = 0;
};
