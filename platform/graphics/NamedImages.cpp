/*
 * Resolves image names to files under the bundle's resources folder and caches decoded images
 * under one mutex, keyed by the name and by whether the screen scale is at least 2. imageNamed
 * rejects unusable names before locking, then checks the cache and loads on a miss.
 * imageFilledThroughMask builds a premultiplied RGBA image from a mask's alpha channel.
 */
#include "platform/graphics/NamedImages.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Screen.h"


namespace graphics {

namespace {

std::mutex gMutex;
std::map<std::string, std::shared_ptr<Image>>& cache() {
    static std::map<std::string, std::shared_ptr<Image>> c;
    return c;
}

// A leading dot or slash, an embedded NUL, or any "." or ".." component rejects the name;
// "icons/../x.png" fails on its second component.
bool safeName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.front() == '/') return false;
    if (name.find('\0') != std::string::npos) return false;
    for (auto& part : std::filesystem::path(name))
        if (part == ".." || part == ".") return false;
    return true;
}

std::shared_ptr<Image> load(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path base = foundation::bundle::resourcesDirectory();
    std::string stem = name, ext;
    // Only a dot after the last slash counts as an extension, so "a.b/icon" has none and gets
    // ".png".
    if (auto dot = name.rfind('.'); dot != std::string::npos && name.find('/', dot) == std::string::npos) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    } else {
        ext = ".png";
    }
    bool isDouble = stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0;
    // A screen of scale 2 takes the 2x drawing of a plain name when there is one.
    bool preferDouble = !isDouble && foundation::Screen::scale() >= 2;
    // The resources' own pictures, then the ones drawn at build time (installed below them).
    const std::vector<fs::path> dirs{base, base / "images"};
    // In each folder the order is the preferred 2x file, then the exact name, then the 2x file as
    // a fallback, and the first folder wins. The error code turns filesystem failures into "not
    // found" instead of exceptions.
    for (const fs::path& dir : dirs) {
        std::error_code ec;
        fs::path exact = dir / (stem + ext);
        fs::path doubled = dir / (stem + "@2x" + ext);
        if (preferDouble && fs::is_regular_file(doubled, ec)) return Image::imageWithContentsOfFile(doubled.string(), 2.0);
        if (fs::is_regular_file(exact, ec)) return Image::imageWithContentsOfFile(exact.string(), isDouble ? 2.0 : 1.0);
        if (!isDouble && fs::is_regular_file(doubled, ec)) return Image::imageWithContentsOfFile(doubled.string(), 2.0);
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<Image> imageNamed(const std::string& name) {
    if (!safeName(name)) return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    // The screen's scale picks the drawing, so it is part of the key.
    std::string key = name + (foundation::Screen::scale() >= 2 ? "\n2" : "");
    auto it = cache().find(key);
    if (it != cache().end()) return it->second;
    auto image = load(name);
    // Failed loads are not stored, so a missing name searches the folders again on every call.
    if (image) cache()[key] = image;
    return image;
}

void clearNamedImageCache() {
    std::lock_guard<std::mutex> lock(gMutex);
    cache().clear();
}

std::shared_ptr<Image> imageFilledThroughMask(const Image& mask, const Color& color) {
    int w = mask.pixelWidth(), h = mask.pixelHeight();
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
    auto clamp8 = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For example, a mask alpha of 128 with opaque red gives a≈0.502, a red byte of 128
            // and an alpha byte of 128.
            double coverage = mask.pixelAt(x, y).a / 255.0;
            double a = color.alpha * coverage;
            size_t i = (static_cast<size_t>(y) * w + x) * 4;
            px[i] = clamp8(color.red * a);
            px[i + 1] = clamp8(color.green * a);
            px[i + 2] = clamp8(color.blue * a);
            px[i + 3] = clamp8(a);
        }
    // Keeping the mask's scale keeps the result's size in points equal to the mask's.
    return Image::imageWithPixels(w, h, std::move(px), mask.scale());
}

}  // namespace graphics
