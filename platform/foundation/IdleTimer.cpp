/*
 * Holds the idle-timer switch in one atomic flag, so any thread may set or read it.
 */
#include "platform/foundation/IdleTimer.h"

#include <atomic>

namespace foundation::IdleTimer {

namespace {
std::atomic<bool> g_disabled{false};
}

void setDisabled(bool disabled) { g_disabled.store(disabled); }
bool isDisabled() { return g_disabled.load(); }

}  // namespace foundation::IdleTimer
