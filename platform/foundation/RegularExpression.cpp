/*
 * Wraps a compiled ICU pattern for UTF-8 text. Each query converts the text to ICU's UTF-16 string
 * and builds its own matcher from the shared pattern. It then turns ICU's UTF-16 group positions
 * into byte offsets and UTF-8 texts. A pattern that fails to compile leaves pattern_ null; every
 * query then answers no match, an empty list, or the text unchanged.
 */
#include "platform/foundation/RegularExpression.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "platform/foundation/Log.h"

namespace foundation {

namespace {

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Byte offset in the UTF-8 text of a UTF-16 index of the same text.
std::size_t byteOffset(const icu::UnicodeString& u, int32_t index) {
    std::string prefix;
    // Converts the prefix before the index and measures it. For example, after "é" (one UTF-16
    // unit, two UTF-8 bytes), UTF-16 index 1 becomes byte offset 2.
    u.tempSubString(0, index).toUTF8String(prefix);
    return prefix.size();
}

RegularExpression::Match collect(icu::RegexMatcher& m, const icu::UnicodeString& input) {
    RegularExpression::Match match;
    UErrorCode status = U_ZERO_ERROR;
    int32_t groups = m.groupCount();
    // Walks from 0 to groupCount inclusive, because group 0 is the whole match and is not counted
    // by groupCount.
    for (int32_t g = 0; g <= groups; ++g) {
        RegularExpression::Group group;
        int32_t start = m.start(g, status);
        int32_t end = m.end(g, status);
        // A group that took no part in the match reports start -1 and is left unmatched with empty
        // text; it still takes its slot, so indexes line up with group numbers.
        if (U_SUCCESS(status) && start >= 0) {
            group.matched = true;
            group.start = byteOffset(input, start);
            group.text = utf8(input.tempSubStringBetween(start, end));
            // Length comes from the UTF-8 text, so it is in bytes like start.
            group.length = group.text.size();
        }
        // Reset per group, so one failing group does not mark every later group unmatched.
        status = U_ZERO_ERROR;
        match.groups.push_back(std::move(group));
    }
    return match;
}

}  // namespace

const std::string& RegularExpression::Match::text(std::size_t group) const {
    static const std::string empty;
    // A group number past the end answers a static empty string rather than failing, so the
    // returned reference stays valid.
    return group < groups.size() ? groups[group].text : empty;
}

RegularExpression::RegularExpression(std::string_view pattern, unsigned options) {
    uint32_t flags = 0;
    if (options & CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & DotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & MultiLine) flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    icu::UnicodeString p = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    // The parse error records where compilation stopped; the log reports that offset.
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(p, flags, pe, status));
    if (U_FAILURE(status)) {
        logf("RegularExpression: pattern does not compile (%s at offset %d)", u_errorName(status), pe.offset);
        return;
    }
    pattern_ = std::move(compiled);
}

RegularExpression::~RegularExpression() = default;

std::size_t RegularExpression::groupCount() const {
    if (!pattern_) return 0;
    UErrorCode status = U_ZERO_ERROR;
    // The group count is only available from a matcher, so a throwaway matcher is built for this.
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(status));
    return U_SUCCESS(status) ? static_cast<std::size_t>(m->groupCount()) : 0;
}

namespace {
icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
}  // namespace

bool RegularExpression::matchesWhole(std::string_view text) const {
    if (!pattern_) return false;
    icu::UnicodeString input = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return false;
    // matches() needs the whole input to match, not a part of it.
    bool ok = m->matches(status);
    return U_SUCCESS(status) && ok;
}

std::optional<RegularExpression::Match> RegularExpression::firstMatch(std::string_view text) const {
    if (!pattern_) return std::nullopt;
    icu::UnicodeString input = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    if (U_FAILURE(status) || !m->find()) return std::nullopt;
    return collect(*m, input);
}

std::vector<RegularExpression::Match> RegularExpression::allMatches(std::string_view text) const {
    std::vector<Match> out;
    if (!pattern_) return out;
    icu::UnicodeString input = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return out;
    while (m->find()) out.push_back(collect(*m, input));
    return out;
}

std::string RegularExpression::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    if (!pattern_) return std::string(text);
    icu::UnicodeString input = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    if (U_FAILURE(status)) return std::string(text);
    // The template is converted like the text, so "$n" and "\" keep their ICU meaning.
    icu::UnicodeString out = m->replaceAll(fromUtf8(replacementTemplate), status);
    if (U_FAILURE(status)) {
        logf("RegularExpression: replacement refused (%s)", u_errorName(status));
        // On a bad template the original text comes back unchanged.
        return std::string(text);
    }
    return utf8(out);
}

std::string RegularExpression::escapedTemplate(std::string_view literal) {
    std::string out;
    out.reserve(literal.size());
    for (char c : literal) {
        // For example, "$5" becomes "\$5", which a template inserts as the literal "$5".
        if (c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace foundation
