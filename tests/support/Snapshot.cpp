/*
 * Renders a view tree to a Cairo surface at the given scale and either writes it as the stored
 * PNG, when ORNIVO_UPDATE_SNAPSHOTS is exactly "1", or compares it with that PNG through the
 * host's tolerance check. When a comparison fails, the drawn image is kept in the test framework's
 * temporary folder so it can be inspected.
 */
#include "tests/support/Snapshot.h"

#include <cstdlib>
#include <filesystem>

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/host/ImageCompare.h"
#include "platform/host/Renderer.h"

namespace testsupport {

void expectSnapshot(ui::View& root, const std::string& name, double scale) {
    // Appended in place: GCC 12 takes the temporaries of a chain of + for out-of-bounds copies.
    std::string path = ORNIVO_SNAPSHOT_DIR;
    path += "/";
    path += name;
    path += ".png";
    host::RenderOptions options;
    cairo_surface_t* s = host::renderToSurface(root, scale, options);
    const char* update = std::getenv("ORNIVO_UPDATE_SNAPSHOTS");
    // Any other value, or no value, takes the comparison path.
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(ORNIVO_SNAPSHOT_DIR);
        EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    } else {
        host::ImageDifference d = host::compareWithPng(s, path);
        EXPECT_TRUE(host::withinTolerance(d)) << name << ": " << d.message;
        if (!host::withinTolerance(d)) {
            const std::string out = ::testing::TempDir() + name + "-actual.png";
            cairo_surface_write_to_png(s, out.c_str());
            ADD_FAILURE() << "drawn image kept at " << out;
        }
    }
    // EXPECT macros do not return early, so the surface is destroyed on both paths.
    cairo_surface_destroy(s);
}

}  // namespace testsupport
