#pragma once
// ICU regular expressions over UTF-8 text. Compiled once; matching is safe from any thread
// (each call makes its own matcher). Offsets in a Match are byte offsets into the UTF-8 text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>
U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace foundation {

class RegularExpression {
public:
    enum Options : unsigned { None = 0, CaseInsensitive = 1, DotMatchesLineSeparators = 2, MultiLine = 4 };

    struct Group {
        bool matched = false;
        std::size_t start = 0;  // bytes
        std::size_t length = 0;
        std::string text;
    };
    struct Match {
        std::vector<Group> groups;  // [0] is the whole match
        const std::string& text(std::size_t group = 0) const;
    };

    explicit RegularExpression(std::string_view pattern, unsigned options = None);
    ~RegularExpression();
    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    // False when the pattern does not compile; every query then answers "no match".
    bool isValid() const { return pattern_ != nullptr; }
    std::size_t groupCount() const;

    // The whole text, from its first byte to its last, matches.
    bool matchesWhole(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // Replaces every match with the template, in which "$n" is group n and "\" escapes
    // the next character.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

    // The text, escaped so that a template inserts it literally.
    static std::string escapedTemplate(std::string_view literal);

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace foundation
