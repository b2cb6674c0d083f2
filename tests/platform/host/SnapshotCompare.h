#pragma once
// Compares a root drawn at its points (no status bar) with a stored image in
// tests/fixtures/snapshots, with the host's tolerance. ORNIVO_UPDATE_SNAPSHOTS=1 writes
// the images anew (look at them before committing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "HostTestFixture.h"
#include "platform/host/ImageCompare.h"

namespace hosttest {

inline void expectSnapshotOf(ui::View& root, const std::string& name, double scale = 1.0) {
    // Appended in place: GCC 12 takes the temporaries of a chain of + for out-of-bounds copies.
    std::string path = ORNIVO_SNAPSHOT_DIR;
    path += "/";
    path += name;
    path += ".png";
    host::RenderOptions o;
    o.drawStatusBar = false;
    Surface s(host::renderToSurface(root, scale, o));
    const char* update = std::getenv("ORNIVO_UPDATE_SNAPSHOTS");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(ORNIVO_SNAPSHOT_DIR);
        ASSERT_EQ(cairo_surface_write_to_png(s.s, path.c_str()), CAIRO_STATUS_SUCCESS);
        return;
    }
    host::ImageDifference d = host::compareWithPng(s.s, path);
    EXPECT_TRUE(host::withinTolerance(d)) << name << ": " << d.message;
    if (!host::withinTolerance(d)) {
        std::string out = ::testing::TempDir() + name + "-actual.png";
        cairo_surface_write_to_png(s.s, out.c_str());
        ADD_FAILURE() << "drawn image kept at " << out;
    }
}

}  // namespace hosttest
