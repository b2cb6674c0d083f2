/*
 * Keeps a dictionary of settings in memory and stores it as a JSON file. Value kinds that JSON
 * cannot hold are written as objects with one tag key. load reads the main file, sets an
 * unreadable one aside and falls back to the ".previous" copy. write builds a ".writing" file,
 * flushes it, keeps the current file as ".previous", then renames the new file over the main name.
 * fileMutex_ serializes all file work. mutex_ guards the values and is always taken after
 * fileMutex_, and only briefly.
 */
#include "platform/foundation/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RegularFile.h"
#include "platform/foundation/Utf8.h"

namespace foundation {

namespace {

using json = nlohmann::json;

// fromJson reads any object whose one and only key is one of these tags as a tagged value. A
// dictionary with a key starting with "$" is therefore wrapped in kDictTag, or {"$date": 5} would
// come back as a date.
const char* const kDateTag = "$date";
const char* const kBytesTag = "$bytes";
const char* const kDictTag = "$dict";  // wraps a dictionary whose own keys start with "$"
// Text a user or a peer gave need not be UTF-8, which JSON strings must be: such text is
// kept as its bytes in hex, and a dictionary with such a key as a list of pairs.
const char* const kTextTag = "$text";
const char* const kPairsTag = "$pairs";

// Lowercase, high nibble first: the byte 0xA3 becomes "a3", and an empty buffer becomes "".
std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(b.size() * 2);
    for (auto c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Accepts only what hex writes: an even length and lowercase digits. On failure out may hold a
// partial result, which every caller here discards.
bool unhex(const std::string& s, Bytes& out) {
    if (s.size() % 2) return false;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int hi = nib(s[i]), lo = nib(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

json toJson(const Value& v) {
    using T = Value::Type;
    switch (v.type()) {
    case T::Null: return nullptr;
    case T::Bool: return v.boolValue();
    case T::Integer: return v.intValue();
    case T::Real: return v.doubleValue();
    case T::Text:
        if (!isValidUtf8(v.str())) return json{{kTextTag, hex(Bytes(v.str().begin(), v.str().end()))}};
        return v.str();
    case T::Date: return json{{kDateTag, v.date().secondsSince1970}};
    case T::Bytes: return json{{kBytesTag, hex(v.bytes())}};
    case T::Array: {
        json a = json::array();
        for (const auto& e : v.arr()) a.push_back(toJson(e));
        return a;
    }
    // Any key that is not UTF-8 abandons the partly built object. The loop then restarts over all
    // entries as $pairs. Each key goes through toJson(Value(key)), so it becomes a $text object.
    case T::Dictionary: {
        json o = json::object();
        bool tagged = false;
        for (const auto& [k, e] : v.dictionary()) {
            if (!isValidUtf8(k)) {
                json pairs = json::array();
                for (const auto& [key, value] : v.dictionary()) pairs.push_back(json::array({toJson(Value(key)), toJson(value)}));
                return json{{kPairsTag, pairs}};
            }
            if (!k.empty() && k[0] == '$') tagged = true;
            o[k] = toJson(e);
        }
        if (tagged) return json{{kDictTag, o}};
        return o;
    }
    // Such values come back from the file as null.
    case T::Object: return nullptr;  // images and store objects are not settings
    }
    return nullptr;
}

bool fromJson(const json& j, Value& out) {
    switch (j.type()) {
    case json::value_t::null: out = Value(); return true;
    case json::value_t::boolean: out = Value(j.get<bool>()); return true;
    case json::value_t::number_integer: out = Value(j.get<std::int64_t>()); return true;
    case json::value_t::number_unsigned: out = Value(static_cast<std::int64_t>(j.get<std::uint64_t>())); return true;
    case json::value_t::number_float: out = Value(j.get<double>()); return true;
    case json::value_t::string: out = Value(j.get<std::string>()); return true;
    case json::value_t::array: {
        Array a;
        for (const auto& e : j) {
            Value v;
            if (!fromJson(e, v)) return false;
            a.push_back(std::move(v));
        }
        out = Value(std::move(a));
        return true;
    }
    case json::value_t::object: {
        // Only a one-key object can be a tag. An unknown single key, or any larger object, falls
        // through to the plain dictionary below.
        if (j.size() == 1) {
            auto it = j.begin();
            if (it.key() == kDateTag) {
                if (!it->is_number()) return false;
                out = Value(Date{it->get<double>()});
                return true;
            }
            if (it.key() == kBytesTag) {
                Bytes b;
                if (!it->is_string() || !unhex(it->get<std::string>(), b)) return false;
                out = Value(std::move(b));
                return true;
            }
            if (it.key() == kTextTag) {
                Bytes b;
                if (!it->is_string() || !unhex(it->get<std::string>(), b)) return false;
                // The bytes are restored exactly as stored, without any UTF-8 check.
                out = Value(std::string(b.begin(), b.end()));
                return true;
            }
            if (it.key() == kPairsTag) {
                if (!it->is_array()) return false;
                Dictionary d;
                for (const auto& pair : *it) {
                    Value key, value;
                    // The key is decoded with fromJson, so a $text key yields its raw bytes. If a
                    // key repeats, the later pair wins.
                    if (!pair.is_array() || pair.size() != 2 || !fromJson(pair[0], key) || !key.isString() ||
                        !fromJson(pair[1], value))
                        return false;
                    d[key.str()] = std::move(value);
                }
                out = Value(std::move(d));
                return true;
            }
            // The inner keys are taken literally, so "$date" inside $dict is an ordinary key. Only
            // the values are decoded further.
            if (it.key() == kDictTag) {
                if (!it->is_object()) return false;
                Dictionary d;
                for (auto e = it->begin(); e != it->end(); ++e) {
                    Value v;
                    if (!fromJson(*e, v)) return false;
                    d[e.key()] = std::move(v);
                }
                out = Value(std::move(d));
                return true;
            }
        }
        Dictionary d;
        for (auto e = j.begin(); e != j.end(); ++e) {
            Value v;
            if (!fromJson(*e, v)) return false;
            d[e.key()] = std::move(v);
        }
        out = Value(std::move(d));
        return true;
    }
    // Parse-failure (discarded) and binary JSON values make the whole decode fail.
    default: return false;
    }
}

// A path that holds something other than a regular file counts as an unreadable file.
bool readFile(const std::string& path, std::string& out, bool& exists) {
    // An unreadable file still counts as existing. Only Missing leaves exists false.
    FileRead r = readRegularFile(path, out);
    exists = r != FileRead::Missing;
    return r == FileRead::Read;
}

// write may take fewer bytes than asked, so the loop resumes at the offset reached, and a signal
// interruption retries.
bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// "a/b.json" gives "a", "/x" gives "/", and "x" gives ".".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Flushing the folder makes a rename inside it survive a crash.
bool fsyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Created on first use and dropped by resetStandard. The next standard() then makes a new instance
// that reads the file again, while earlier holders keep the old one.
std::mutex g_standardMutex;
std::shared_ptr<UserDefaults> g_standard;

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    std::lock_guard<std::mutex> lock(g_standardMutex);
    if (!g_standard) g_standard = std::make_shared<UserDefaults>(paths::documentsDirectory() + "/Preferences.json");
    return g_standard;
}

void UserDefaults::resetStandard() {
    std::lock_guard<std::mutex> lock(g_standardMutex);
    g_standard.reset();
}

// The file is read at construction, so the values are ready at once.
UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath)) { load(); }

// dump(1) indents by one space per level, and the file ends with a newline.
std::string UserDefaults::encode(const Dictionary& values) { return toJson(Value(values)).dump(1) + "\n"; }

// Parsing throws nothing, but fromJson's get calls can, hence the catch. A top-level tag such as
// {"$date": 1} decodes to a non-dictionary and is refused.
bool UserDefaults::decode(const std::string& text, Dictionary& out) {
    json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return false;
    Value v;
    try {
        if (!fromJson(j, v) || !v.isDictionary()) return false;
    } catch (const json::exception&) {
        return false;
    }
    out = v.dictionary();
    return true;
}

void UserDefaults::load() {
    std::lock_guard<std::mutex> fileLock(fileMutex_);
    const std::string backup = path_ + ".previous";
    std::string text;
    bool exists = false;
    Dictionary loaded;
    // A file that exists but cannot be read or decoded leaves ok false and exists true.
    bool ok = readFile(path_, text, exists) && decode(text, loaded);
    if (!ok && exists) {
        // Keep the unreadable file for inspection; the next synchronize() writes a good one.
        std::string aside = path_ + ".unreadable";
        ::rename(path_.c_str(), aside.c_str());
        // After the rename the main name is gone, so if the fallback fails the next load takes the
        // missing-file path.
        logf("UserDefaults: %s is unreadable; kept as %s, reading the previous generation",
             path_.c_str(), aside.c_str());
        std::string prev;
        bool prevExists = false;
        if (!(readFile(backup, prev, prevExists) && decode(prev, loaded))) {
            loaded.clear();
            if (prevExists) logf("UserDefaults: %s is unreadable too; starting empty", backup.c_str());
        }
    } else if (!exists) {
        // Only the previous generation is left (the file was set aside or removed): use it.
        std::string prev;
        bool prevExists = false;
        if (readFile(backup, prev, prevExists) && decode(prev, loaded)) {
            logf("UserDefaults: %s is missing; reading the previous generation", path_.c_str());
        } else {
            loaded.clear();
        }
    }
    // stored_ is replaced as a whole. The registered defaults are left as they were.
    std::lock_guard<std::mutex> lock(mutex_);
    stored_ = std::move(loaded);
    // False only when a main file existed but could not be read. A missing main file counts as
    // clean, even when .previous supplied the values.
    cleanLoad_ = ok || !exists;
}

bool UserDefaults::lastLoadWasClean() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cleanLoad_;
}

// A later call overwrites the same key. Defaults live only in memory and are never written, since
// encode sees stored_ alone.
void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [k, v] : defaults) registered_[k] = v;
}

// Stored values win over registered ones. With neither, the answer is a null Value.
Value UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return Value();
}

bool UserDefaults::hasStoredValue(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_.count(key) != 0;
}

void UserDefaults::setObject(const std::string& key, Value value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Storing null erases the key, so any registered default shows again. The file changes only at
    // the next synchronize().
    if (value.isNull())
        stored_.erase(key);
    else
        stored_[key] = std::move(value);
}

void UserDefaults::removeObject(const std::string& key) { setObject(key, Value()); }

Dictionary UserDefaults::storedValues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_;
}

// Answers false on any failure, after logging it.
bool UserDefaults::synchronize() {
    // Callers are screens, workers and the end of the program: nothing may leave here.
    try {
        return write();
    } catch (const std::exception& e) {
        logf("UserDefaults: cannot write %s (%s); the file keeps its previous contents", path_.c_str(), e.what());
    } catch (...) {
        logf("UserDefaults: cannot write %s; the file keeps its previous contents", path_.c_str());
    }
    return false;
}

bool UserDefaults::write() {
    // Held throughout, so two writes or a write and a load never use the .writing and .previous
    // names at once.
    std::lock_guard<std::mutex> fileLock(fileMutex_);
    std::string data;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the encoding happens under mutex_. A value set after this point reaches the file at
        // the next write.
        data = encode(stored_);
    }
    const std::string folder = folderOf(path_);
    paths::makeDirectories(folder);
    const std::string temp = path_ + ".writing";
    // Mode 0600 leaves the file readable and writable by its owner only.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        logf("UserDefaults: cannot write %s (%s)", temp.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    // errno is saved before close, so the logged cause is the write or fsync failure rather than
    // close's.
    int savedErrno = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        logf("UserDefaults: cannot write %s (%s)", temp.c_str(), std::strerror(savedErrno));
        return false;
    }
    // The current file becomes the previous generation (a second name for the same
    // bytes, so there is no moment without a complete file under the main name).
    const std::string backup = path_ + ".previous";
    ::unlink(backup.c_str());
    // ENOENT means there is no main file yet, as on the first write. Other failures are only
    // logged, and the new file is still put in place.
    if (::link(path_.c_str(), backup.c_str()) != 0 && errno != ENOENT) {
        logf("UserDefaults: cannot keep the previous generation (%s)", std::strerror(errno));
    }
    // rename replaces the main name in one step, so readers see either the old file or the new
    // one.
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        logf("UserDefaults: cannot replace %s (%s)", path_.c_str(), std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    // A failed folder flush is logged, but the write still counts as done.
    if (!fsyncFolder(folder)) logf("UserDefaults: cannot flush the folder %s", folder.c_str());
    return true;
}

}  // namespace foundation
