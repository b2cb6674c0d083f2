#pragma once
// An address as the web view deals with it: the text as given, its scheme, and relative
// references resolved against a base (a page's address, or a folder's file: URL).

#include <string>

namespace web {

class URL {
public:
    URL() = default;
    // The text as given; no check beyond what scheme() reads.
    explicit URL(std::string text) : text_(std::move(text)) {}
    // A reference resolved against a base: absolute references stay as they are; relative
    // ones need a base with a path (http:, https:, file:). Empty when it cannot be resolved.
    static URL withString(const std::string& reference, const URL& base);
    // file:// and the path with the characters that URLs do not carry percent-encoded.
    static URL fileURLWithPath(const std::string& absolutePath);

    const std::string& absoluteString() const { return text_; }
    bool isEmpty() const { return text_.empty(); }
    // The letters before the first ":" as written ("about", "http"); "" when there is none.
    std::string scheme() const;
    bool isFileURL() const { return scheme() == "file"; }
    // A file: URL's path, percent-decoded ("" for other schemes).
    std::string path() const;
    // The part after "#" ("" when there is none), and the address without it.
    std::string fragment() const;
    URL withoutFragment() const;

    friend bool operator==(const URL&, const URL&) = default;

private:
    std::string text_;
};

// What a web view is asked to load.
struct URLRequest {
    URL url;
    static URLRequest requestWithURL(URL u) { return URLRequest{std::move(u)}; }
    friend bool operator==(const URLRequest&, const URLRequest&) = default;
};

}  // namespace web
