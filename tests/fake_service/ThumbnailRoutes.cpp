/*
 * Draws and serves per-movie JPEG thumbnails. thumbnailForPath checks the path's shape and the id.
 * thumbnailJpeg fills a 130×100 RGB buffer with the id's colour inside an 8-pixel light frame, and
 * encodeJpeg compresses it into memory with libjpeg. The colour is a hash of the id, so the same
 * id always gives the same picture.
 */
#include "tests/fake_service/ThumbnailRoutes.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace fakeservice {

namespace {

bool isThumbnailName(const std::string& id) {
    // Accepts 1 to 32 ASCII letters or digits only, so a slash, dot or '%' in the path yields no
    // thumbnail.
    if (id.empty() || id.size() > 32) return false;
    for (char c : id)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string encodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows the output buffer itself; the bytes are copied into the string
    // and the buffer is freed with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // `rgb` must hold width × height × 3 bytes, rows top first. The const_cast is there
        // because libjpeg's row type is non-const even though it only reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(info.next_scanline) * width * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

}  // namespace

std::array<std::uint8_t, 3> thumbnailColour(const std::string& movieId) {
    // FNV-1a spreads neighbouring ids over clearly different colours.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : movieId) h = (h ^ c) * 16777619u;
    // Each channel takes one byte of the hash, mapped to 40..215 so it stays off black and below
    // the frame's 235. For example, a byte of 255 gives 40 + 255 % 176 = 119.
    return {static_cast<std::uint8_t>(40 + (h & 0xff) % 176), static_cast<std::uint8_t>(40 + ((h >> 8) & 0xff) % 176),
            static_cast<std::uint8_t>(40 + ((h >> 16) & 0xff) % 176)};
}

std::string thumbnailJpeg(const std::string& movieId) {
    const auto colour = thumbnailColour(movieId);
    std::vector<std::uint8_t> rgb(static_cast<size_t>(kThumbnailWidth) * kThumbnailHeight * 3);
    for (int y = 0; y < kThumbnailHeight; ++y) {
        for (int x = 0; x < kThumbnailWidth; ++x) {
            // A light frame around the movie's colour, as a still of a picture would have.
            const bool frame = x < 8 || y < 8 || x >= kThumbnailWidth - 8 || y >= kThumbnailHeight - 8;
            std::uint8_t* px = &rgb[(static_cast<size_t>(y) * kThumbnailWidth + x) * 3];
            for (int i = 0; i < 3; ++i) px[i] = frame ? static_cast<std::uint8_t>(235) : colour[i];
        }
    }
    return encodeJpeg(rgb, kThumbnailWidth, kThumbnailHeight);
}

std::optional<std::string> thumbnailForPath(const std::string& path) {
    static const std::string prefix = "/thumb/", suffix = ".jpg";
    // Requiring a path longer than prefix plus suffix keeps the id non-empty: "/thumb/sm9.jpg"
    // gives "sm9", and "/thumb/.jpg" gives nothing.
    if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if (!isThumbnailName(id)) return std::nullopt;
    return thumbnailJpeg(id);
}

}  // namespace fakeservice
