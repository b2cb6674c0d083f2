// The X server the window tests run on (tests/support/with-xvfb). A test starts the program
// while screenshots come and go; a client that connects as the last other one leaves must
// get its display, or the program says there is none and the test fails for nothing.
// Skipped where Xvfb is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(XServerTest, AClientThatConnectsAsAnotherLeavesAlwaysGetsItsDisplay) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    // Two clients connect and leave all the time while a third counts the times it found
    // no display.
    std::string connect = ORNIVO_XINPUT;  // appended in place: GCC 12 warned of the temporary's bounds
    connect += " connect";
    const std::string script = connect + " 0 >/dev/null & a=$!; " + connect + " 0 >/dev/null & b=$!; " + connect +
                               " 2000; kill $a $b";
    const std::string command = "timeout 300 " ORNIVO_WITH_XVFB " 640x480x24 bash -c '" + script + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    long lost = -1;
    const int read = std::fscanf(out, "%ld", &lost);
    pclose(out);
    ASSERT_EQ(read, 1) << "the clients ran on the server";
    EXPECT_EQ(lost, 0) << "connections that found no display, of 2000";
}

}  // namespace
