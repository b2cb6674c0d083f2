#pragma once
// Opening addresses outside the program with the desktop's opener (xdg-open): started
// directly, never through a shell, with the address as its one argument.

#include <functional>
#include <string>
#include <vector>

namespace host {

// Starts a program by its argv (argv[0] searched in PATH) and does not wait for it.
using Launcher = std::function<bool(const std::vector<std::string>& argv)>;

// The argv that opens the address: {"xdg-open", url}. Empty for what is not an absolute
// address (scheme ":" ...), so that nothing can reach the opener as one of its options.
std::vector<std::string> openerArgv(const std::string& url);

// Opens the address through the launcher (the real one when none is given); false when
// the address is refused or the opener cannot be started.
bool openWithDesktop(const std::string& url, const Launcher& launcher = {});

// Whether the desktop has an application for the address's scheme (false for what is not
// an absolute address).
bool canOpenWithDesktop(const std::string& url);

// Starts argv without a shell (GLib's spawn), detached; false when it cannot start.
bool spawnDetached(const std::vector<std::string>& argv);

}  // namespace host
