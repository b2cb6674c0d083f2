#pragma once
// The five entities the service escapes, decoded in one pass over the text, so that an
// escaped entity ("&amp;lt;") becomes its text ("&lt;") and never the character.
// Header-only: the answer parsers are also built alone for fuzzing.

#include <string>
#include <string_view>

namespace htmlentities {

inline std::string decode(std::string_view text) {
    struct Entity {
        std::string_view name;
        char ch;
    };
    static constexpr Entity entities[] = {
        {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            bool replaced = false;
            for (const auto& e : entities) {
                if (text.compare(i, e.name.size(), e.name) == 0) {
                    out += e.ch;
                    i += e.name.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
        }
        out += text[i++];
    }
    return out;
}

}  // namespace htmlentities
