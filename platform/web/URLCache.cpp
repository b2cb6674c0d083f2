/*
 * Gives one process-wide cache object whose emptying goes straight to the WebKit engine.
 */
#include "platform/web/URLCache.h"

#include "platform/web/WebKitEngine.h"

namespace web {

URLCache& URLCache::sharedURLCache() {
    static URLCache cache;
    return cache;
}

void URLCache::removeAllCachedResponses() { WebKitEngine::removeCachedResponses(); }

}  // namespace web
