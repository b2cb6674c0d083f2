#pragma once
// Compares a drawn surface with its stored image (tests/fixtures/snapshots/<name>.png) with
// the host's tolerance; ORNIVO_UPDATE_SNAPSHOTS=1 writes the image anew instead.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/ImageCompare.h"

namespace hosttest {

inline void expectMatchesSnapshot(cairo_surface_t* drawn, const std::string& name) {
    std::string path = std::string(ORNIVO_SNAPSHOT_DIR) + "/" + name + ".png";
    const char* update = std::getenv("ORNIVO_UPDATE_SNAPSHOTS");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(ORNIVO_SNAPSHOT_DIR);
        ASSERT_EQ(cairo_surface_write_to_png(drawn, path.c_str()), CAIRO_STATUS_SUCCESS);
        return;
    }
    host::ImageDifference d = host::compareWithPng(drawn, path);
    if (!host::withinTolerance(d)) {
        std::string out = ::testing::TempDir() + name + "-actual.png";
        cairo_surface_write_to_png(drawn, out.c_str());
        ADD_FAILURE() << name << ": " << d.message << "; drawn image kept at " << out;
    }
}

}  // namespace hosttest
