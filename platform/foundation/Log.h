#pragma once
// Developer diagnostics: the system log of this program is standard error.
//
// Every line is written with its control characters escaped (a newline as "\n", others as
// "\xHH", a backslash as "\\"), so that outside text in a line (an address handed over, a
// file name, a server's message) cannot forge lines of its own or steer the terminal.
//
// Debug lines (the conversion's and the audio queue's running chatter) are written only when
// the environment variable ORNIVO_DEBUG is set to something other than "" or "0".

#include <string>
#include <string_view>

namespace foundation {

void logLine(const std::string& line);
// printf-style, for the program's fixed diagnostic texts.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool debugLogging();
void debugLine(const std::string& line);
void debugf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text as logLine writes it.
std::string escapedForLog(std::string_view text);

}  // namespace foundation
