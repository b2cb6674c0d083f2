// Network faults as the service client meets them: time-outs retried three times, dropped
// connections, 5xx answers.
#include "tests/core/service/ServiceTest.h"

namespace servicetest {
namespace {

class Faults : public ServiceTest {};

Value detailOfSm9() { return WebRequest::getMovieDetail(Value::dict({{RequestParams::movieId, "sm9"}})); }

TEST_F(Faults, TimeoutIsRetriedThreeTimesThenFails) {
    service().injectFault("/api/getthumbinfo/", Fault::stall(60 * kTimeoutScale * 1.5, -1));
    EXPECT_TRUE(detailOfSm9().isNull());
    EXPECT_EQ(requests("/api/getthumbinfo/").size(), 4u);
}

TEST_F(Faults, TimeoutThenAnswerOnTheLastRetry) {
    service().injectFault("/api/getthumbinfo/", Fault::stall(60 * kTimeoutScale * 1.5, 3));
    EXPECT_EQ(detailOfSm9()[ThumbInfo::length].str(), "5:19");
    EXPECT_EQ(requests("/api/getthumbinfo/").size(), 4u);
}

TEST_F(Faults, DroppedConnectionAndServerErrorsAreFailures) {
    for (const Fault& f : {Fault::drop(), Fault::http(500), Fault::http(503)}) {
        SetUp();
        service().injectFault("/api/getthumbinfo/", f);
        EXPECT_TRUE(detailOfSm9().isNull()) << static_cast<int>(f.kind) << " " << f.status;
        EXPECT_EQ(requests("/api/getthumbinfo/").size(), 1u) << "only time-outs are retried";
    }
}

TEST_F(Faults, WatchPageTimeoutIsShorter) {
    // 30 s for the watch page, 60 s elsewhere: a stall of 45 s (scaled) fails the page only.
    service().injectFault("/watch/", Fault::stall(45 * kTimeoutScale, -1));
    EXPECT_TRUE(WebRequest::requestMoviePage(Value::dict({{RequestParams::movieId, "sm9"}}), false, false).isNull());
    service().clearFaults();
    service().injectFault("/api/getthumbinfo/", Fault::stall(45 * kTimeoutScale, -1));
    EXPECT_FALSE(detailOfSm9().isNull());
}

}  // namespace
}  // namespace servicetest
