#include "screens/library/SavedMoviePage.h"

#include "core/models/MovieDetail.h"
#include "screens/shell/OrnivoAppDelegate.h"
#include "screens/shell/PlaceholderViewController.h"

namespace SavedMoviePage {

std::shared_ptr<ui::ViewController> make(const MovieDetail& movie, const std::string& title) {
    return OrnivoAppDelegate::makeMoviePage(movie.movieId(), title);
}

std::optional<std::string> movieIdOf(const ui::ViewController& panel) {
    if (auto page = dynamic_cast<const MoviePagePlaceholderViewController*>(&panel)) return page->movieId();
    return std::nullopt;
}

}  // namespace SavedMoviePage
