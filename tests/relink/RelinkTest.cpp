// The relink kit as a user would take it: installed into a prefix, linked into the program
// again against the system's libraries (Debian's FFmpeg among them), and the relinked program
// drawing its start screen as the built one does.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/host/ImageCompare.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

int run(const std::string& command) {
    std::printf("$ %s\n", command.c_str());
    return std::system((command + " >>'" + ::testing::TempDir() + "relink.log' 2>&1").c_str());
}

TEST(RelinkKit, TheInstalledKitLinksIntoAProgramThatRunsAsTheBuiltOne) {
    const std::string prefix = testsupport::makeTempDir("ornivo-relink");
    ASSERT_EQ(run("cmake --install '" ORNIVO_BUILD_DIR "' --prefix '" + prefix + "'"), 0);
    const std::string kit = prefix + "/lib/ornivo/relink";
    ASSERT_TRUE(fs::exists(kit + "/CMakeLists.txt"));
    size_t objects = 0;
    for (const auto& e : fs::directory_iterator(kit + "/objects")) objects += e.path().extension() == ".o";
    EXPECT_GT(objects, 40u) << "one object per class and the entry";
    EXPECT_TRUE(fs::exists(kit + "/objects/main.cpp.o"));

    ASSERT_EQ(run("cmake -S '" + kit + "' -B '" + prefix + "/relinked' -G Ninja"), 0);
    ASSERT_EQ(run("cmake --build '" + prefix + "/relinked'"), 0) << "see " << ::testing::TempDir() << "relink.log";
    const std::string relinked = prefix + "/relinked/ornivo";
    ASSERT_TRUE(fs::exists(relinked));
    EXPECT_EQ(run("ldd '" + relinked + "' | grep -q 'libavcodec.so'"), 0) << "FFmpeg comes from the system";

    // Both programs draw the start screen headless; the pictures agree.
    const std::string home = prefix + "/home";
    const std::string env = "ASAN_OPTIONS=detect_leaks=0 ORNIVO_HOME='" + home + "' ";
    ASSERT_EQ(run(env + "'" + relinked + "' --snapshot '" + prefix + "/relinked.png'"), 0);
    ASSERT_EQ(run(env + "'" ORNIVO_PROGRAM "' --snapshot '" + prefix + "/built.png'"), 0);
    cairo_surface_t* built = cairo_image_surface_create_from_png((prefix + "/built.png").c_str());
    ASSERT_EQ(cairo_surface_status(built), CAIRO_STATUS_SUCCESS);
    const host::ImageDifference d = host::compareWithPng(built, prefix + "/relinked.png");
    EXPECT_TRUE(host::withinTolerance(d)) << d.message;
    cairo_surface_destroy(built);
    fs::remove_all(prefix);
}

}  // namespace
