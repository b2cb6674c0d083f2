#include "core/ServiceText.h"

#include "core/UtilEx.h"
#include "platform/web/HtmlAllowlist.h"

namespace ServiceText {

std::string framedHtml(std::string_view frame, std::string_view text) {
    std::string body = web::allowlistedHtml(web::cutServiceText(text));
    std::string html(frame);
    if (std::size_t at = html.find("%@"); at != std::string::npos) html.replace(at, 2, body);
    return UtilEx::replaceUrlAndMovieIdFromText(html);
}

}  // namespace ServiceText
