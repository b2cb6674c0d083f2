/*
 * Prepares service text as framed, linked HTML, and lets one optional observer, held under a
 * mutex, hear each preparation's text size.
 */
#include "core/ServiceText.h"

#include <mutex>

#include "core/UtilEx.h"
#include "platform/web/HtmlAllowlist.h"

namespace ServiceText {

namespace {

std::mutex gObserverMutex;
std::function<void(std::size_t)> gObserver;

}  // namespace

std::string framedHtml(std::string_view frame, std::string_view text) {
    // The observer is copied under the lock and called outside it, so a callback that replaces the
    // observer does not deadlock.
    std::function<void(std::size_t)> observer;
    {
        std::lock_guard<std::mutex> lock(gObserverMutex);
        observer = gObserver;
    }
    if (observer) observer(text.size());
    std::string body = web::allowlistedHtml(web::cutServiceText(text));
    std::string html(frame);
    // Only the first "%@" is filled; a frame without one comes back without the text.
    if (std::size_t at = html.find("%@"); at != std::string::npos) html.replace(at, 2, body);
    return UtilEx::replaceUrlAndMovieIdFromText(html);
}

void setPreparationObserver(std::function<void(std::size_t)> observer) {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    gObserver = std::move(observer);
}

}  // namespace ServiceText
