/*
 * Builds requests: the form factory and both adders force the method to POST, and formUrlEncode
 * gives the form encoding of one value.
 */
#include "platform/net/HttpRequest.h"

namespace net {

HttpRequest HttpRequest::get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::form(std::string url, std::vector<std::pair<std::string, std::string>> fields) {
    HttpRequest r;
    r.url = std::move(url);
    r.method = HttpMethod::Post;
    r.isForm = true;
    r.formFields = std::move(fields);
    return r;
}

void HttpRequest::addFormField(std::string name, std::string value) {
    isForm = true;
    method = HttpMethod::Post;
    formFields.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::appendBody(const std::string& data) {
    method = HttpMethod::Post;
    // The body is created empty on first use, so appendBody("") still leaves a present, empty body
    // and a POST.
    if (!body) body.emplace();
    body->append(data);
}

std::string formUrlEncode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Three output characters per input byte is the most any byte can need.
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            // Any other byte becomes "%" and two upper-case hex digits, high nibble first: "&"
            // (0x26) gives "%26".
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace net
