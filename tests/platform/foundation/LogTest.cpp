#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/Log.h"

namespace {

std::string captured(void (*write)(const std::string&), const std::string& text) {
    testing::internal::CaptureStderr();
    write(text);
    return testing::internal::GetCapturedStderr();
}

void writeFormatted(const std::string& text) { foundation::logf("refused %s: no such id", text.c_str()); }

// Outside text in a log line cannot start lines of its own or reach the terminal as controls.
TEST(Log, ControlCharactersOfALineAreEscaped) {
    struct Case {
        std::string text, written;
    };
    const Case cases[] = {
        {"ornivo://play/sm9\nornivo: host: forged", "ornivo://play/sm9\\nornivo: host: forged"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
        {std::string("nul\0after", 9), "nul\\x00after"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xc2\x9b" "31m", "c1 \\xc2\\x9b31m"},         // U+009B, the terminal's one-byte escape
        {"back\\nslash", "back\\\\nslash"},               // a written "\n" stays apart from an escaped one
        {"URLスキーム(sm9) é ✓", "URLスキーム(sm9) é ✓"},  // other text stays as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(captured(foundation::logLine, c.text), "ornivo: " + c.written + "\n");
        if (c.text.find('\0') == std::string::npos) {  // a C string ends there
            EXPECT_EQ(captured(writeFormatted, c.text), "ornivo: refused " + c.written + ": no such id\n");
        }
    }
}

void writeDebugLines() {
    foundation::debugLine("Discard.");
    foundation::debugf("bitrate- %d", 256000);
    foundation::logLine("an error");
    std::exit(0);
}

// Debug lines show only with ORNIVO_DEBUG; the others always. Each case runs in a fresh
// process, since the program reads the variable once.
TEST(Log, DebugLinesShowOnlyWithTheVariable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("ORNIVO_DEBUG");
            writeDebugLines();
        },
        testing::ExitedWithCode(0), "^ornivo: an error\n$");
    EXPECT_EXIT(
        {
            setenv("ORNIVO_DEBUG", "0", 1);
            writeDebugLines();
        },
        testing::ExitedWithCode(0), "^ornivo: an error\n$");
    EXPECT_EXIT(
        {
            setenv("ORNIVO_DEBUG", "1", 1);
            writeDebugLines();
        },
        testing::ExitedWithCode(0), "^ornivo: Discard.\nornivo: bitrate- 256000\nornivo: an error\n$");
}

}  // namespace
