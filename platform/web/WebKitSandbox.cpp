/*
 * Checks whether this process may make a user namespace and, when it may not, turns WebKit's
 * sandbox off through its environment variable before any web process starts, logging the choice.
 */
#include "platform/web/WebKitSandbox.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/foundation/Log.h"

namespace web {

bool userNamespacesAllowed() {
    // The probe runs in a forked child, so unshare changes only that child; its exit status
    // carries the answer.
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    // A wait interrupted by a signal is retried; any other wait failure counts as not allowed.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string prepareWebKitSandbox(bool namespacesAllowed) {
    if (namespacesAllowed) return {};
    std::string message;
    // A variable that is already set and non-empty is left unchanged; only the logged message
    // differs.
    if (const char* set = std::getenv(kWebKitSandboxVariable); set && *set) {
        message = "web: user namespaces are not allowed here; WebKit's sandbox is already off (" +
                  std::string(kWebKitSandboxVariable) + " is set)";
    } else {
        setenv(kWebKitSandboxVariable, "1", 1);
        message = "web: user namespaces are not allowed here, so WebKit runs without its sandbox (" +
                  std::string(kWebKitSandboxVariable) + "=1)";
    }
    foundation::logLine(message);
    return message;
}

}  // namespace web
