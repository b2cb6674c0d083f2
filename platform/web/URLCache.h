#pragma once
// The shared cache of the web views' answers. The web engine keeps a cache of no size; what
// it holds anyway is emptied on demand (the browser does it after every finished load).

namespace web {

class URLCache {
public:
    static URLCache& sharedURLCache();
    void removeAllCachedResponses();
};

}  // namespace web
