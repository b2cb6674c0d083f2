/*
 * Works on address text without a full parser: schemeLength finds a scheme by scanning up to the
 * first colon, and split breaks an address into scheme, authority, path and query, dropping any
 * fragment. withString builds the resolved address from a split base and the reference, collapsing
 * "." and ".." segments. fileURLWithPath percent-encodes a path into a file: address, and path()
 * decodes it back. Every method reads the stored text anew; nothing parsed is kept.
 */
#include "platform/web/URL.h"

#include <cctype>
#include <vector>

namespace web {
namespace {

bool isSchemeChar(char c, bool first) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// The scheme's length, or 0 when the text does not start with one.
size_t schemeLength(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ':') return i;
        if (!isSchemeChar(s[i], i == 0)) return 0;
    }
    return 0;
}

// "/a/b/../c/./d" → "/a/c/d"; a trailing "/" (or a last "." or "..") leaves a folder.
std::string removeDotSegments(const std::string& path) {
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts, out;
    size_t i = absolute ? 1 : 0;
    while (true) {
        size_t j = path.find('/', i);
        parts.push_back(path.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    // "/a/b/.." gives the parts a, b and "..": out becomes a, b, then ".." pops b and, being last,
    // adds "", so the result is "/a/". A ".." with nothing left to pop is dropped: "/../x" gives
    // "/x".
    for (size_t k = 0; k < parts.size(); ++k) {
        bool last = k + 1 == parts.size();
        if (parts[k] == "." || parts[k] == "..") {
            if (parts[k] == ".." && !out.empty()) out.pop_back();
            if (last) out.push_back("");
        } else {
            out.push_back(parts[k]);
        }
    }
    std::string result = absolute ? "/" : "";
    for (size_t k = 0; k < out.size(); ++k) result += (k ? "/" : "") + out[k];
    return result;
}

struct Parts {
    std::string scheme, authority, path, query;  // authority without "//", query with "?"
    bool hasAuthority = false;
};

Parts split(const std::string& s) {
    Parts p;
    size_t n = schemeLength(s);
    p.scheme = s.substr(0, n);
    // Both callers split only text with a scheme (withString checks it, path() needs file:), so n
    // + 1 skips the colon.
    std::string rest = s.substr(n + 1);
    size_t hash = rest.find('#');
    if (hash != std::string::npos) rest.resize(hash);
    if (rest.rfind("//", 0) == 0) {
        p.hasAuthority = true;
        // The authority ends at the first "/" or "?" after the slashes: "//h:80/p?q" gives "h:80",
        // leaving "/p?q".
        size_t end = rest.find_first_of("/?", 2);
        if (end == std::string::npos) end = rest.size();
        p.authority = rest.substr(2, end - 2);
        rest = rest.substr(end);
    }
    size_t q = rest.find('?');
    p.path = rest.substr(0, q);
    if (q != std::string::npos) p.query = rest.substr(q);
    return p;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string URL::scheme() const {
    size_t n = schemeLength(text_);
    return text_.substr(0, n);
}

URL URL::withString(const std::string& reference, const URL& base) {
    // An absolute reference is returned as written, without dot segments removed.
    if (schemeLength(reference) > 0) return URL(reference);
    if (base.isEmpty() || schemeLength(base.text_) == 0) return {};
    Parts b = split(base.text_);
    // Only hierarchical bases (with "//") take relative references; "about:blank" does not.
    if (!b.hasAuthority) return {};
    std::string prefix = b.scheme + "://" + b.authority;
    if (reference.empty()) return URL(prefix + b.path + b.query);
    // A reference that starts with "//" takes only the base's scheme.
    if (reference.rfind("//", 0) == 0) return URL(b.scheme + ":" + reference);
    if (reference[0] == '#') return URL(prefix + b.path + b.query + reference);
    if (reference[0] == '?') return URL(prefix + (b.path.empty() ? "/" : b.path) + reference);
    std::string ref = reference, tail;
    size_t cut = ref.find_first_of("?#");
    if (cut != std::string::npos) {
        tail = ref.substr(cut);
        ref.resize(cut);
    }
    std::string merged;
    // ref is not empty here, because an empty reference and one starting with "?" or "#" returned
    // above.
    if (ref[0] == '/') {
        merged = ref;
    } else {
        // With a base path of "/a/b.html" and a ref of "c/../d", dir is "/a/", merged is
        // "/a/c/../d", and the result path is "/a/d".
        std::string dir = b.path.empty() ? "/" : b.path.substr(0, b.path.rfind('/') + 1);
        merged = dir + ref;
    }
    return URL(prefix + removeDotSegments(merged) + tail);
}

URL URL::fileURLWithPath(const std::string& absolutePath) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : absolutePath) {
        // Bytes of 0x80 and above pass through raw; others outside this set become two hex digits,
        // so a space becomes "%20".
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c >= 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return URL(out);
}

std::string URL::path() const {
    if (!isFileURL()) return {};
    std::string p = split(text_).path, out;
    for (size_t i = 0; i < p.size(); ++i) {
        // A "%" not followed by two hex digits, such as "%G1", is copied as it is.
        if (p[i] == '%' && i + 2 < p.size() && hexValue(p[i + 1]) >= 0 && hexValue(p[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(p[i + 1]) * 16 + hexValue(p[i + 2]));
            i += 2;
        } else {
            out += p[i];
        }
    }
    return out;
}

std::string URL::fragment() const {
    size_t hash = text_.find('#');
    return hash == std::string::npos ? std::string() : text_.substr(hash + 1);
}

URL URL::withoutFragment() const {
    size_t hash = text_.find('#');
    return hash == std::string::npos ? *this : URL(text_.substr(0, hash));
}

}  // namespace web
