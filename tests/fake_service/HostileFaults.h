#pragma once
// The hostile answers the local service can give: bodies that trickle, never end or expand
// without end, redirects chosen by the test, cookies chosen by the test and whole answers
// chosen by the test.

#include <functional>

#include <httplib.h>

#include "tests/fake_service/FakeService.h"

namespace fakeservice::hostile {

bool applies(FaultKind kind);
// Shapes the answer the route made. `pause` waits that many seconds and answers false once
// the server is stopping, so that a trickle never holds the server's shutdown.
void apply(const Fault& fault, httplib::Response& res, std::function<bool(double seconds)> pause);

}  // namespace fakeservice::hostile
