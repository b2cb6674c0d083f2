#pragma once
// Developer diagnostics: the system log of this program is standard error.

#include <string>

namespace foundation {

void logLine(const std::string& line);
// printf-style, for the program's fixed diagnostic texts.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace foundation
