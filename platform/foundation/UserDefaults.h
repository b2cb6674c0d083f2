#pragma once
// The user defaults: a registration domain (what a key reads while it has never been
// stored) over a persistent domain kept in one file in the documents folder.
//
// Thread-safe. synchronize() replaces the file atomically (temporary file, fsync, rename,
// fsync of the folder) and keeps the previous generation beside it, so a crash mid-write
// or a file that is torn or garbage on disk never loses the last good contents: loading
// falls back to the previous generation, sets the garbage aside and logs it.

#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Value.h"

namespace foundation {

class UserDefaults {
public:
    // The program's defaults: "<documents>/Preferences.json", loaded on first use.
    static std::shared_ptr<UserDefaults> standard();
    // Drops the shared instance so that the next standard() loads from the current
    // documents folder (tests that switch ORNIVO_HOME; "restarts").
    static void resetStandard();

    explicit UserDefaults(std::string filePath);

    // Merges the keys into the registration domain; registering again replaces only the
    // keys it names. Never written to storage.
    void registerDefaults(const Dictionary& defaults);

    // The stored value, else the registered one, else null.
    Value objectForKey(const std::string& key) const;
    bool hasStoredValue(const std::string& key) const;
    // A null value removes the stored value (the registered one shows through again).
    void setObject(const std::string& key, Value value);
    void removeObject(const std::string& key);

    // Writes the persistent domain through to storage now; false (and a log line) when
    // it could not be written, in which case the file keeps its previous contents.
    bool synchronize();

    const std::string& filePath() const { return path_; }
    // What the last load found: false when the file was unreadable and was set aside.
    bool lastLoadWasClean() const;

    // The persistent domain as stored values (for tests and diagnostics).
    Dictionary storedValues() const;

    // Encoding of the file (JSON; dates, bytes and text that is not UTF-8 tagged), exposed
    // for tests.
    static std::string encode(const Dictionary& values);
    static bool decode(const std::string& text, Dictionary& out);

private:
    void load();
    bool write();  // may throw; synchronize() is its guard

    std::string path_;
    mutable std::mutex mutex_;   // guards the two domains
    std::mutex fileMutex_;       // one writer of the file at a time
    Dictionary registered_;
    Dictionary stored_;
    bool cleanLoad_ = true;
};

}  // namespace foundation
