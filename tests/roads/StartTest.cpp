// The program as users try it: started by the run script beside the sample service, ended by
// a TERM that the script hands on, so that the program saves and leaves cleanly.
#include <signal.h>

#include "RoadFixture.h"

namespace roads {
namespace {

using StartRoadTest = RoadTest;

TEST_F(StartRoadTest, TheRunScriptStartsTheProgramBesideTheSampleServiceAndHandsOnTheStop) {
    auto window = start();
    ASSERT_TRUE(window->started()) << window->log();
    EXPECT_GT(window->samplePort(), 0);
    cairo_surface_t* first = window->screenshot("first");
    EXPECT_EQ(cairo_surface_status(first), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(first);
    // The script's own TERM reaches the program, which ends as it does when the system stops it.
    EXPECT_EQ(window->stop(), 0) << window->log();
    EXPECT_NE(window->log().find("sample service: account"), std::string::npos) << window->log();
}

}  // namespace
}  // namespace roads
