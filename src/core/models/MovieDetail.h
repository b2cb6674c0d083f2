/*
 * A movie record in the store. Its scalar attributes are read and written by key through
 * ManagedObject, and its dates are written as a null Value when absent. Comments and tags are
 * to-many relations whose typed reads are implemented in the .cpp. The derived key
 * sectionIndexTitle is served through the valueForKey override, so a key lookup sees the first
 * character of the title as if it were stored.
 */
#pragma once
// One saved or known movie, with its comments and tags (both go when the movie goes).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/ManagedObject.h"

class Comment;
class MovieTag;

class MovieDetail : public store::ManagedObject {
public:
    std::string movieId() const { return stringValue("movieId"); }
    void setMovieId(std::string v) { setValue("movieId", std::move(v)); }
    std::string title() const { return stringValue("title"); }
    void setTitle(std::string v) { setValue("title", std::move(v)); }
    std::string movieDescription() const { return stringValue("movieDescription"); }
    void setMovieDescription(std::string v) { setValue("movieDescription", std::move(v)); }
    std::string movieUrl() const { return stringValue("movieUrl"); }
    void setMovieUrl(std::string v) { setValue("movieUrl", std::move(v)); }
    // Relative to the caches folder.
    std::string moviePath() const { return stringValue("moviePath"); }
    void setMoviePath(std::string v) { setValue("moviePath", std::move(v)); }
    std::string ms() const { return stringValue("ms"); }
    void setMs(std::string v) { setValue("ms", std::move(v)); }
    // Seconds.
    std::int64_t length() const { return numberValue("length"); }
    void setLength(std::int64_t v) { setValue("length", static_cast<long long>(v)); }
    std::int64_t viewCounter() const { return numberValue("viewCounter"); }
    void setViewCounter(std::int64_t v) { setValue("viewCounter", static_cast<long long>(v)); }
    // A stored number: nothing here keeps it in step with the size of comments().
    std::int64_t commentNum() const { return numberValue("commentNum"); }
    void setCommentNum(std::int64_t v) { setValue("commentNum", static_cast<long long>(v)); }
    std::int64_t mylistCounter() const { return numberValue("mylistCounter"); }
    void setMylistCounter(std::int64_t v) { setValue("mylistCounter", static_cast<long long>(v)); }
    std::optional<foundation::Date> firstRetrieve() const { return dateValue("firstRetrieve"); }
    // None clears the stored date. The same holds for the other two date setters.
    void setFirstRetrieve(std::optional<foundation::Date> v) { setDate("firstRetrieve", v); }
    std::optional<foundation::Date> downloadedAt() const { return dateValue("downloadedAt"); }
    void setDownloadedAt(std::optional<foundation::Date> v) { setDate("downloadedAt", v); }
    std::optional<foundation::Date> commentDate() const { return dateValue("commentDate"); }
    void setCommentDate(std::optional<foundation::Date> v) { setDate("commentDate", v); }
    // The 70x53 thumbnail as PNG.
    foundation::Bytes thumbImage() const { return dataValue("thumbImage"); }
    void setThumbImage(foundation::Bytes v) { setValue("thumbImage", std::move(v)); }

    // A new vector on each call, in the relation's order, holding only the Comment objects.
    std::vector<std::shared_ptr<Comment>> comments() const;
    void addComment(const std::shared_ptr<Comment>& comment);
    // Only detaches the comment from this movie.
    void removeComment(const std::shared_ptr<Comment>& comment);
    // Detaches every comment (a detached comment is not stored).
    void removeAllComments() { removeAllFromMany("comments"); }
    // Like comments(): a fresh, filtered copy on each call.
    std::vector<std::shared_ptr<MovieTag>> tags() const;
    void addTag(const std::shared_ptr<MovieTag>& tag);
    void removeAllTags() { removeAllFromMany("tags"); }

    // The first user-perceived character of the title (a whole surrogate pair or
    // combining sequence); none for a missing or empty title.
    std::optional<std::string> sectionIndexTitle() const;

    // Handles one computed key and passes every other key to the base lookup.
    foundation::Value valueForKey(std::string_view key) const override;

private:
    // Shared by the three date setters so that an absent date is written as a null Value rather
    // than skipped.
    void setDate(std::string_view key, std::optional<foundation::Date> v) {
        setValue(key, v ? foundation::Value(*v) : foundation::Value());
    }
};
