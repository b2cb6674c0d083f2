#pragma once
// What a web view's owner hears. Every operation has an empty default.

#include "platform/web/WebEngine.h"

namespace web {

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before every navigation; false: the web view does not load it.
    virtual bool shouldStartLoadWithRequest(WebView& /*webView*/, const URLRequest& /*request*/,
                                            NavigationType /*navigationType*/) {
        return true;
    }
    virtual void webViewDidStartLoad(WebView& /*webView*/) {}
    virtual void webViewDidFinishLoad(WebView& /*webView*/) {}
    virtual void didFailLoadWithError(WebView& /*webView*/, const WebError& /*error*/) {}
};

}  // namespace web
