/*
 * Formats diagnostics into one line, escapes it, and writes it to standard error with an "ornivo:
 * " prefix. The write holds a mutex so that lines from different threads do not interleave. The
 * printf-style calls go through vlog into logLine, and the debug calls first check a flag that is
 * read from the environment once.
 */
#include "platform/foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace foundation {

namespace {
std::mutex g_logMutex;

void vlog(const char* format, va_list ap) {
    // vsnprintf truncates longer texts to 2047 bytes and always ends the buffer with a terminator.
    char buf[2048];
    std::vsnprintf(buf, sizeof buf, format, ap);
    logLine(buf);
}

bool debugFromEnvironment() {
    const char* v = std::getenv("ORNIVO_DEBUG");
    return v && *v && std::strcmp(v, "0") != 0;
}
}  // namespace

std::string escapedForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    static const char hex[] = "0123456789abcdef";
    // Writes any byte as four characters, e.g. 0x1b as "\x1b".
    auto escapeByte = [&](unsigned char c) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            escapeByte(c);
        } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080 to U+009F, the C1 controls (a terminal takes U+009B as an escape).
            escapeByte(c);
            // The ++i consumes the second byte so that the loop does not visit it again.
            escapeByte(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void logLine(const std::string& line) {
    std::string text = escapedForLog(line);
    // Escaping is done before the lock is taken, so the lock covers only the write.
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::fprintf(stderr, "ornivo: %s\n", text.c_str());
}

void logf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vlog(format, ap);
    va_end(ap);
}

bool debugLogging() {
    // The environment is read on the first call only; later changes to ORNIVO_DEBUG have no
    // effect.
    static const bool on = debugFromEnvironment();
    return on;
}

void debugLine(const std::string& line) {
    if (debugLogging()) logLine(line);
}

void debugf(const char* format, ...) {
    if (!debugLogging()) return;
    va_list ap;
    va_start(ap, format);
    vlog(format, ap);
    va_end(ap);
}

}  // namespace foundation
