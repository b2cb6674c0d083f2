// The relink kit as a user would take it: installed into a prefix, linked into the program
// again somewhere else against the system's libraries (Debian's FFmpeg among them), that
// program installed into a third place, and run from there with nothing but what the kit
// carried: its store model makes the store, its named images draw the side bar as the built
// program's do.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <cairo.h>
#include <gtest/gtest.h>

#include "core/DataManager.h"
#include "core/models/MovieFolder.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

int run(const std::string& command) {
    std::printf("$ %s\n", command.c_str());
    return std::system((command + " >>'" + ::testing::TempDir() + "relink.log' 2>&1").c_str());
}

// The folders that the start-up stored, read through the store model of this build.
size_t storedFolders(const std::string& home) {
    auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(DataManager::sharedManager().getManagedObjectModel());
    if (!coordinator->addSQLiteStore(home + "/Documents/MovieManage.sqlite")) return 0;
    return store::ManagedObjectContext::create(coordinator)->fetch<MovieFolder>({"MovieFolder", {}, {}, 0}).size();
}

// Pixels that differ between two pictures of the same size in a rectangle (-1: unreadable).
long differingPixels(const std::string& a, const std::string& b, int x0, int y0, int w, int h) {
    cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
    long n = -1;
    if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS && cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(sa) == cairo_image_surface_get_width(sb) &&
        cairo_image_surface_get_height(sa) == cairo_image_surface_get_height(sb)) {
        n = 0;
        const int stride = cairo_image_surface_get_stride(sa);
        const unsigned char* da = cairo_image_surface_get_data(sa);
        const unsigned char* db = cairo_image_surface_get_data(sb);
        for (int y = y0; y < y0 + h && y < cairo_image_surface_get_height(sa); ++y)
            for (int x = x0; x < x0 + w && x < cairo_image_surface_get_width(sa); ++x)
                n += std::memcmp(da + y * stride + x * 4, db + y * stride + x * 4, 4) != 0;
    }
    cairo_surface_destroy(sa);
    cairo_surface_destroy(sb);
    return n;
}

// The build whose kit is taken: this one, or the build users run when the tests are pointed
// at it.
std::string kitBuild() {
    const char* other = std::getenv("ORNIVO_TEST_PROGRAM_BUILD");
    return other && *other ? other : ORNIVO_BUILD_DIR;
}

// GCC writes a sanitizer's source locations with the full path, past the prefix maps, so only
// a build without sanitizers can keep its folders out of the kit.
bool isSanitized(const std::string& build) {
    std::ifstream cache(build + "/CMakeCache.txt");
    for (std::string line; std::getline(cache, line);)
        if (line.rfind("ORNIVO_SANITIZE:", 0) == 0) return line.substr(line.find('=') + 1) == "ON";
    return false;
}

TEST(RelinkKit, TheKitLinksAProgramThatRunsWhereverItIsInstalled) {
    const std::string prefix = testsupport::makeTempDir("ornivo-relink");
    const std::string build = kitBuild();
    ASSERT_TRUE(fs::exists(build + "/CMakeCache.txt")) << build;
    ASSERT_EQ(run("cmake --install '" + build + "' --prefix '" + prefix + "/kit'"), 0);
    const std::string kit = prefix + "/kit/lib/ornivo/relink";
    ASSERT_TRUE(fs::exists(kit + "/CMakeLists.txt"));

    // One object for every class of the program's own, and the entry.
    std::istringstream expected(ORNIVO_KIT_OBJECTS);
    size_t classes = 0;
    for (std::string object; expected >> object; ++classes)
        EXPECT_TRUE(fs::exists(kit + "/objects/" + object)) << object << " is missing from the kit";
    EXPECT_GT(classes, 40u);
    EXPECT_TRUE(fs::exists(kit + "/objects/main.cpp.o"));
    EXPECT_TRUE(fs::exists(kit + "/objects/ModalContentViewController.cpp.o"));
    // Nothing in it names the folders it was built in.
    const bool checksPaths = !isSanitized(build);
    for (const std::string part : {"objects", "archives"}) {
        if (!checksPaths) break;
        EXPECT_NE(run("grep -rlF '" ORNIVO_SOURCE_DIR "' '" + kit + "/" + part + "'"), 0)
            << "a tree path in the kit's " << part << "; see " << ::testing::TempDir() << "relink.log";
    }

    // Linked in a folder of its own, then installed into another; the kit and the first
    // folder are gone when it runs.
    ASSERT_EQ(run("cmake -S '" + kit + "' -B '" + prefix + "/relinked' -G Ninja"), 0);
    ASSERT_EQ(run("cmake --build '" + prefix + "/relinked'"), 0) << "see " << ::testing::TempDir() << "relink.log";
    ASSERT_EQ(run("cmake --install '" + prefix + "/relinked' --prefix '" + prefix + "/elsewhere'"), 0);
    fs::remove_all(prefix + "/relinked");
    fs::remove_all(prefix + "/kit");
    const std::string relinked = prefix + "/elsewhere/bin/ornivo";
    ASSERT_TRUE(fs::exists(relinked));
    EXPECT_EQ(run("ldd '" + relinked + "' | grep -q 'libavcodec.so'"), 0) << "FFmpeg comes from the system";

    // Both programs draw the start screen headless, each finding its resources beside itself.
    const std::string env = "env -u ORNIVO_RESOURCES ASAN_OPTIONS=detect_leaks=0 ";
    ASSERT_EQ(run(env + "ORNIVO_HOME='" + prefix + "/home-relinked' '" + relinked + "' --snapshot '" + prefix +
                  "/relinked.png'"),
              0);
    ASSERT_EQ(run(env + "ORNIVO_HOME='" + prefix + "/home-built' '" + testsupport::programUnderTest(ORNIVO_PROGRAM) + "' --snapshot '" + prefix + "/built.png'"), 0);
    EXPECT_EQ(storedFolders(prefix + "/home-relinked"), 3u) << "the store model: the system folders made at the first start";
    EXPECT_EQ(storedFolders(prefix + "/home-built"), 3u);
    // The side bar's rows (below the status bar) with their named images, pixel for pixel.
    EXPECT_EQ(differingPixels(prefix + "/built.png", prefix + "/relinked.png", 0, 20, 268, 500), 0L);
    // Without its images the side bar is drawn otherwise, so the comparison sees them.
    fs::create_directories(prefix + "/bare");
    fs::copy(prefix + "/elsewhere/share/ornivo/resources", prefix + "/bare", fs::copy_options::recursive);
    fs::remove_all(prefix + "/bare/images");
    ASSERT_EQ(run("ORNIVO_RESOURCES='" + prefix + "/bare' ASAN_OPTIONS=detect_leaks=0 ORNIVO_HOME='" + prefix +
                  "/home-bare' '" + relinked + "' --snapshot '" + prefix + "/bare.png'"),
              0);
    EXPECT_GT(differingPixels(prefix + "/built.png", prefix + "/bare.png", 0, 20, 268, 500), 100L);
    fs::remove_all(prefix);
}

}  // namespace
