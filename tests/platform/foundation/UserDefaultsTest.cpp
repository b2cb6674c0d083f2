/*
 * Tests UserDefaults, a key-value store saved as JSON in a file. Registered defaults act as a
 * fallback layer under stored values and are never written to disk. Stored values survive
 * synchronize and a reload, including dates, bytes, nested containers and text that is not UTF-8.
 * Each save keeps the earlier contents as a previous generation, so a torn, garbled or missing
 * main file falls back to it, and an unreadable file is moved aside. lastLoadWasClean reports
 * whether a load needed any of this. A failed write returns false and keeps values in memory, and
 * writers on several threads lose no key.
 */
#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using foundation::Date;
using foundation::Dictionary;
using foundation::UserDefaults;
using foundation::Value;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // Each test gets its own home directory; file is built from it in its initializer, so home
    // must stay declared first.
    testsupport::TempHome home;
    std::string file = home.path() + "/Preferences.json";

    // Reads the whole file as raw bytes; a missing file gives an empty string.
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void spit(const std::string& path, const std::string& text) {
        // Truncates and writes raw bytes, used to plant damaged or earlier-form files.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
};

TEST_F(UserDefaultsTest, RegisteredValuesShowUntilStoredAndRegisteringAgainMerges) {
    UserDefaults d(file);
    d.registerDefaults({{"A", "one"}, {"B", true}});
    d.registerDefaults({{"B", false}, {"C", 3}});
    EXPECT_EQ(d.objectForKey("A"), Value("one"));
    // The second registration replaces B while keeping A: registration merges key by key.
    EXPECT_EQ(d.objectForKey("B"), Value(false));
    EXPECT_EQ(d.objectForKey("C"), Value(3));
    EXPECT_TRUE(d.objectForKey("missing").isNull());

    d.setObject("A", "two");
    EXPECT_EQ(d.objectForKey("A"), Value("two"));
    d.registerDefaults({{"A", "three"}});  // registration never replaces a stored value
    EXPECT_EQ(d.objectForKey("A"), Value("two"));
    d.removeObject("A");
    // Removing the stored value lets the latest registered default show again.
    EXPECT_EQ(d.objectForKey("A"), Value("three"));
}

TEST_F(UserDefaultsTest, EveryValueTypeSurvivesARestart) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the integer must come
    // back intact without passing through floating point; the "$date" key holding plain text must
    // stay plain text.
    Dictionary values = {
        {"text", "日本語 \"quoted\""}, {"flag", true}, {"int", 9007199254740993LL}, {"real", 0.25},
        {"date", Date{1234.5}}, {"bytes", foundation::Bytes{0, 255, 16}},
        {"array", Value::array({1, "x", Value()})},
        {"dict", Value::dict({{"$date", "not a date"}, {"k", Date{0}}})},
    };
    {
        UserDefaults d(file);
        for (const auto& [k, v] : values) d.setObject(k, v);
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(file);
    // A load from an intact file reports clean.
    EXPECT_TRUE(again.lastLoadWasClean());
    EXPECT_EQ(again.storedValues(), values);
}

// Search words, names and the like come from users and peers, in whatever bytes they came:
// text that is not UTF-8 (which JSON cannot hold as it is) is kept byte for byte, as a
// value, inside lists and as a key, beside a file of the earlier form.
TEST_F(UserDefaultsTest, TextThatIsNotUtf8IsKeptByteForByte) {
    const std::string bad = "\xff\xfe search \xe6\x97";
    const std::string nul("a\0b", 3);
    // A plain JSON file of the earlier form; its values load as they are, and the new values are
    // written beside them.
    spit(file, "{\"old\": \"\u65e5 kept\", \"history\": [\"a\"]}\n");
    Dictionary values = {
        {"old", "\xe6\x97\xa5 kept"},
        {"word", bad},
        {"nul", nul},
        {"history", Value::array({"ok", bad, Value::dict({{bad, 1}, {"$text", "ff"}})})},
        {"names", Value::dict({{bad, bad}, {"plain", "x"}})},
        {"tagLike", Value::dict({{"$text", "ff"}})},
        {"\xc0\xaf", "a key that is not UTF-8"},
        {"$text", "a key that reads like a tag"},
    };
    {
        UserDefaults d(file);
        EXPECT_EQ(d.objectForKey("old"), Value("\xe6\x97\xa5 kept"));
        for (const auto& [k, v] : values) d.setObject(k, v);
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(file);
    EXPECT_TRUE(again.lastLoadWasClean());
    // Every value comes back exactly, including non-UTF-8 keys and keys or values that read like
    // tags.
    EXPECT_EQ(again.storedValues(), values);
}

TEST_F(UserDefaultsTest, RegistrationIsNeverWritten) {
    UserDefaults d(file);
    d.registerDefaults({{"R", "registered"}});
    d.setObject("S", "stored");
    ASSERT_TRUE(d.synchronize());
    // Only the stored value reaches disk; the registered text appears nowhere in the file.
    EXPECT_EQ(slurp(file).find("registered"), std::string::npos);
}

// What a crash or a torn disk write can leave behind; none of them may lose the last
// good contents, and none may crash the load.
TEST_F(UserDefaultsTest, TornOrGarbageFilesKeepTheLastGoodContents) {
    struct Case {
        const char* name;
        void (*damage)(const std::string& file);
        const char* expected;  // value of "K" after the restart
        // Whether the restart should report a clean load.
        bool clean;
    };
    // In each case the store is saved twice before the damage, leaving "first" as the previous
    // generation and "second" in the main file.
    const Case cases[] = {
        {"crash while writing the temporary file",
         [](const std::string& f) { spit(f + ".writing", "{\"K\": \"ne"); }, "second", true},
        {"main file cut in half",
         [](const std::string& f) { std::string t = slurp(f); spit(f, t.substr(0, t.size() / 2)); }, "first", false},
        {"main file garbage bytes", [](const std::string& f) { spit(f, std::string("\xff\x00\x13garbage", 10)); },
         "first", false},
        {"main file empty", [](const std::string& f) { spit(f, ""); }, "first", false},
        {"main file a JSON array", [](const std::string& f) { spit(f, "[1,2]"); }, "first", false},
        {"main file removed", [](const std::string& f) { std::remove(f.c_str()); }, "first", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed so no generation carries over from the case before.
        std::remove(file.c_str());
        std::remove((file + ".previous").c_str());
        {
            UserDefaults d(file);
            d.setObject("K", "first");
            ASSERT_TRUE(d.synchronize());
            d.setObject("K", "second");
            ASSERT_TRUE(d.synchronize());
        }
        c.damage(file);
        UserDefaults after(file);
        // A leftover temporary file is ignored, so "second" wins; any damage to the main file, or
        // its removal, falls back to "first".
        EXPECT_EQ(after.objectForKey("K"), Value(c.expected));
        // Only a stray temporary file or a missing main file counts as clean; the others needed
        // the fallback.
        EXPECT_EQ(after.lastLoadWasClean(), c.clean);
        // The next write makes the file whole again.
        after.setObject("L", 1);
        // This write leaves an intact main file, so the next load is clean.
        ASSERT_TRUE(after.synchronize());
        UserDefaults healed(file);
        EXPECT_TRUE(healed.lastLoadWasClean());
        EXPECT_EQ(healed.objectForKey("K"), Value(c.expected));
    }
}

TEST_F(UserDefaultsTest, GarbageWithNoPreviousGenerationStartsEmptyAndKeepsTheFileAside) {
    spit(file, "not json at all");
    UserDefaults d(file);
    EXPECT_FALSE(d.lastLoadWasClean());
    EXPECT_TRUE(d.storedValues().empty());
    // The unreadable file is kept under a new name instead of being overwritten.
    EXPECT_EQ(slurp(file + ".unreadable"), "not json at all");
}

// A FIFO (nobody writing) in place of the file is not waited for: it counts as an unreadable
// file, and the previous generation is read.
TEST_F(UserDefaultsTest, AFifoInPlaceOfTheFileIsNotWaitedFor) {
    {
        UserDefaults d(file);
        d.setObject("K", "kept");
        ASSERT_TRUE(d.synchronize());
        d.setObject("K", "newer");
        ASSERT_TRUE(d.synchronize());  // "kept" is now the previous generation
    }
    std::filesystem::remove(file);
    // A FIFO with no writer would block an ordinary open for reading.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    Value read;
    std::thread loader([&] {
        UserDefaults d(file);
        read = d.objectForKey("K");
        done = true;
    });
    // Polls for up to 400 × 50 ms = 20 s for the load to finish.
    for (int i = 0; i < 400 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool waited = !done;
    if (waited) {
        // Let the stuck reader go: a writer that closes at once gives it the end of the file.
        int fd = ::open((std::filesystem::exists(file) ? file : file + ".unreadable").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    loader.join();
    ASSERT_FALSE(waited) << "the start waited on the FIFO";
    // The FIFO counts as unreadable, so the previous generation, "kept", is what loads.
    EXPECT_EQ(read, Value("kept"));
}

TEST_F(UserDefaultsTest, AFailedWriteAnswersFalseAndKeepsTheValueInMemory) {
    spit(home.path() + "/blocker", "x");
    // The parent of this path is a regular file, so nothing can be created below it.
    UserDefaults blocked(home.path() + "/blocker/Preferences.json");
    blocked.setObject("K", "v");
    EXPECT_FALSE(blocked.synchronize());
    EXPECT_EQ(blocked.objectForKey("K"), Value("v"));  // memory keeps the value
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersKeepEveryKey) {
    UserDefaults d(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&d, t] {
            for (int i = 0; i < 50; ++i) {
                d.setObject("k" + std::to_string(t) + "_" + std::to_string(i), i);
                (void)d.objectForKey("k0_0");
                // Saves run while the other threads are still writing.
                if (i % 10 == 0) d.synchronize();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(d.synchronize());
    UserDefaults again(file);
    // 4 threads × 50 keys = 200 distinct keys, none lost.
    EXPECT_EQ(again.storedValues().size(), 200u);
}

TEST_F(UserDefaultsTest, StandardLivesInTheDocumentsFolder) {
    UserDefaults::resetStandard();
    auto d = UserDefaults::standard();
    EXPECT_EQ(d->filePath(), home.path() + "/Documents/Preferences.json");
    // standard() hands back the same shared instance until resetStandard is called.
    EXPECT_EQ(UserDefaults::standard(), d);
    // Reset so the instance pointing into this test's temporary home is not reused elsewhere.
    UserDefaults::resetStandard();
}

}  // namespace
