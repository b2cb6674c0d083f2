#include "platform/web/WebEngine.h"

namespace web {
namespace {
int gWaits = 0;  // main thread only
}

bool isWaitingForScript() { return gWaits > 0; }
ScriptWait::ScriptWait() { ++gWaits; }
ScriptWait::~ScriptWait() { --gWaits; }

}  // namespace web
