#pragma once
// Where the saved-movies screens meet the movie page: the page of a saved movie, loaded
// from the store, and the movie a page in the saved-movies group shows. The one place to
// change when the movie page class changes.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

class MovieDetail;

namespace SavedMoviePage {

std::shared_ptr<ui::ViewController> make(const MovieDetail& movie, const std::string& title);
// The movie id of a movie page; none for any other panel.
std::optional<std::string> movieIdOf(const ui::ViewController& panel);

}  // namespace SavedMoviePage
