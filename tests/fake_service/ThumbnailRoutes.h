#pragma once
// The movie thumbnails of the local service: "/thumb/<movie id>.jpg" answers a small JPEG of
// its own for every movie, at the service's size, filled with a colour taken from the id, so
// that lists and stored movies show a real picture and tests can tell one movie's from another's.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace fakeservice {

inline constexpr int kThumbnailWidth = 130;
inline constexpr int kThumbnailHeight = 100;

// The JPEG that the path names, or nothing when it names no thumbnail.
std::optional<std::string> thumbnailForPath(const std::string& path);
std::string thumbnailJpeg(const std::string& movieId);
// The colour of the picture's middle (red, green, blue).
std::array<std::uint8_t, 3> thumbnailColour(const std::string& movieId);

}  // namespace fakeservice
