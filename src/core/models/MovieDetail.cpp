#include "core/models/MovieDetail.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "core/models/Comment.h"
#include "core/models/MovieTag.h"

namespace {
template <class T>
std::vector<std::shared_ptr<T>> typed(const std::vector<store::ManagedObject::Ptr>& objects) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
    return out;
}
}  // namespace

std::vector<std::shared_ptr<Comment>> MovieDetail::comments() const { return typed<Comment>(toMany("comments")); }

void MovieDetail::addComment(const std::shared_ptr<Comment>& comment) { addToMany("comments", comment); }

void MovieDetail::removeComment(const std::shared_ptr<Comment>& comment) { removeFromMany("comments", comment); }

std::vector<std::shared_ptr<MovieTag>> MovieDetail::tags() const { return typed<MovieTag>(toMany("tags")); }

void MovieDetail::addTag(const std::shared_ptr<MovieTag>& tag) { addToMany("tags", tag); }

std::optional<std::string> MovieDetail::sectionIndexTitle() const {
    const std::string t = title();
    if (t.empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, t.data(), static_cast<int64_t>(t.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::optional<std::string> out;
    if (U_SUCCESS(status) && it) {
        it->setText(text, status);
        if (U_SUCCESS(status)) {
            int32_t end = it->following(0);  // native index: a byte offset into the UTF-8 text
            if (end > 0) out = t.substr(0, static_cast<std::size_t>(end));
        }
    }
    utext_close(text);
    // A title that is not valid UTF-8 still gets its first byte rather than nothing.
    if (!out) out = t.substr(0, 1);
    return out;
}

foundation::Value MovieDetail::valueForKey(std::string_view key) const {
    if (key == "sectionIndexTitle") {
        auto t = sectionIndexTitle();
        return t ? foundation::Value(*t) : foundation::Value();
    }
    return ManagedObject::valueForKey(key);
}
