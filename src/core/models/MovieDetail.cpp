/*
 * Implements the movie's to-many relations, each read back as a list of the expected model type,
 * and the computed sectionIndexTitle key for key-value lookups.
 */
#include "core/models/MovieDetail.h"

#include <memory>

#include "platform/foundation/TextServices.h"
#include "core/models/Comment.h"
#include "core/models/MovieTag.h"

namespace {
// Keeps the relation's order but drops any object that is not a T, so the result can be shorter
// than the relation.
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
    // Byte length of the first grapheme: for example 3 for a title that starts with a kanji, more
    // for a letter with combining marks.
    const std::size_t end = foundation::text::firstGraphemeBytes(t);
    // A title that is not valid UTF-8 still gets its first byte rather than nothing.
    return t.substr(0, end > 0 ? end : 1);
}

// The computed key is answered here and never reaches the store's lookup; it answers a null Value
// for a missing or empty title.
foundation::Value MovieDetail::valueForKey(std::string_view key) const {
    if (key == "sectionIndexTitle") {
        auto t = sectionIndexTitle();
        return t ? foundation::Value(*t) : foundation::Value();
    }
    return ManagedObject::valueForKey(key);
}
