/*
 * Builds the movie page for a saved movie, with its data taken from the store, and reads the movie
 * id back from a panel.
 */
#include "screens/library/SavedMoviePage.h"

#include "core/models/MovieDetail.h"
#include "screens/movie/MovieDetailViewController.h"

namespace SavedMoviePage {

std::shared_ptr<ui::ViewController> make(const MovieDetail& movie, const std::string& title) {
    auto page = std::make_shared<MovieDetailViewController>(ui::TableViewStyle::Grouped);
    page->setMovieId(movie.movieId());
    page->setTitle(title);
    page->useLocalData();
    return page;
}

std::optional<std::string> movieIdOf(const ui::ViewController& panel) {
    // The dynamic_cast gives none for any panel that is not a movie page.
    if (auto page = dynamic_cast<const MovieDetailViewController*>(&panel)) return page->movieId();
    return std::nullopt;
}

}  // namespace SavedMoviePage
