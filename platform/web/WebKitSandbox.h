#pragma once
// WebKit's sandbox needs user namespaces. Where the system does not allow them, WebKit
// would fail to start its web processes; the sandbox is then turned off through WebKit's
// own environment variable, and the program says so in its log.

#include <string>

namespace web {

// True when this process may make a user namespace (probed in a short-lived child).
bool userNamespacesAllowed();

// Decides once, before the first web process starts: with namespaces nothing changes;
// without, WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set. Answers the message logged
// ("" when there was nothing to say).
std::string prepareWebKitSandbox(bool namespacesAllowed);

inline constexpr const char* kWebKitSandboxVariable = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

}  // namespace web
