/*
 * Implements Value's typed reads, keyed and indexed access and debug text over the variant. A read
 * of the wrong type returns a function-local static empty or null value by reference, so callers
 * always get a reference that outlives the call. Numeric reads convert among bool, integer and
 * real, and doubleValue also accepts a date. debugString walks nested arrays and dictionaries
 * recursively.
 */
#include "platform/foundation/Value.h"

#include <chrono>
#include <cmath>
#include <ostream>
#include <sstream>

namespace foundation {

namespace {
// Shared by key and index lookup, so a missing entry can still be returned as a reference.
const Value& nullValue() {
    static const Value v;
    return v;
}
}  // namespace

Date Date::now() {
    using namespace std::chrono;
    // Fractional seconds since the system clock's epoch, which is Unix time, so this matches
    // secondsSince1970.
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

Value Value::dict(std::initializer_list<std::pair<const std::string, Value>> entries) {
    return Value(Dictionary(entries));
}

Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }

bool Value::boolValue() const {
    switch (type()) {
    // Only numbers convert, so non-empty text, a date or a dictionary all read false.
    case Type::Bool: return std::get<bool>(v_);
    case Type::Integer: return std::get<std::int64_t>(v_) != 0;
    case Type::Real: return std::get<double>(v_) != 0.0;
    default: return false;
    }
}

std::int64_t Value::intValue() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<std::int64_t>(v_);
    case Type::Real: {
        double d = std::get<double>(v_);
        // NaN and infinities read 0.
        if (!std::isfinite(d)) return 0;
        // 9.2e18 lies just below INT64_MAX (about 9.22e18), so the cast below never overflows:
        // 1e19 gives INT64_MAX, and -3.7 truncates toward zero to -3.
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<std::int64_t>(d);
    }
    default: return 0;
    }
}

double Value::doubleValue() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    // A date converts here but reads 0 through intValue.
    case Type::Date: return std::get<Date>(v_).secondsSince1970;
    default: return 0.0;
    }
}

const std::string& Value::str() const {
    static const std::string empty;
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    return empty;
}

Date Value::date() const {
    if (auto p = std::get_if<Date>(&v_)) return *p;
    // Date{} is 0 seconds, the start of 1970.
    return Date{};
}

const Bytes& Value::bytes() const {
    static const Bytes empty;
    if (auto p = std::get_if<Bytes>(&v_)) return *p;
    return empty;
}

const Array& Value::arr() const {
    static const Array empty;
    if (auto p = std::get_if<Array>(&v_)) return *p;
    return empty;
}

const Dictionary& Value::dictionary() const {
    static const Dictionary empty;
    if (auto p = std::get_if<Dictionary>(&v_)) return *p;
    return empty;
}

std::shared_ptr<Object> Value::object() const {
    if (auto p = std::get_if<std::shared_ptr<Object>>(&v_)) return *p;
    return nullptr;
}

// The reference points into the map and stays valid until that key is erased or the value is
// reassigned.
const Value& Value::operator[](const std::string& key) const {
    if (auto d = std::get_if<Dictionary>(&v_)) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    return nullValue();
}

bool Value::contains(const std::string& key) const {
    if (auto d = std::get_if<Dictionary>(&v_)) return d->count(key) != 0;
    return false;
}

void Value::set(const std::string& key, Value value) {
    // On any other non-dictionary type the get_if below finds nothing and the write is silently
    // ignored.
    if (isNull()) v_ = Dictionary{};
    if (auto d = std::get_if<Dictionary>(&v_)) (*d)[key] = std::move(value);
}

void Value::erase(const std::string& key) {
    if (auto d = std::get_if<Dictionary>(&v_)) d->erase(key);
}

// The int overload sends negative indexes here as SIZE_MAX, so they always read null.
const Value& Value::operator[](std::size_t index) const {
    if (auto a = std::get_if<Array>(&v_)) {
        if (index < a->size()) return (*a)[index];
    }
    return nullValue();
}

void Value::append(Value value) {
    if (isNull()) v_ = Array{};
    if (auto a = std::get_if<Array>(&v_)) a->push_back(std::move(value));
}

std::size_t Value::size() const {
    switch (type()) {
    // Text counts bytes, not characters.
    case Type::Text: return std::get<std::string>(v_).size();
    case Type::Bytes: return std::get<Bytes>(v_).size();
    case Type::Array: return std::get<Array>(v_).size();
    case Type::Dictionary: return std::get<Dictionary>(v_).size();
    default: return 0;
    }
}

// Null when the value holds another type; callers must check before writing through it.
Dictionary* Value::mutableDictionary() { return std::get_if<Dictionary>(&v_); }
Array* Value::mutableArray() { return std::get_if<Array>(&v_); }

// Equal only with the same variant alternative, so integer 1 and real 1.0 differ; objects compare
// by pointer identity.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

namespace {
void write(std::ostream& os, const Value& v) {
    using T = Value::Type;
    switch (v.type()) {
    case T::Null: os << "null"; break;
    case T::Bool: os << (v.boolValue() ? "true" : "false"); break;
    case T::Integer: os << v.intValue(); break;
    // Default stream formatting keeps six significant digits, so 0.1234567 prints as 0.123457.
    case T::Real: os << v.doubleValue(); break;
    case T::Text: os << '"' << v.str() << '"'; break;
    case T::Date: os << "date(" << v.date().secondsSince1970 << ")"; break;
    case T::Bytes: os << "bytes(" << v.bytes().size() << ")"; break;
    case T::Object: os << "object(" << v.object().get() << ")"; break;
    case T::Array: {
        os << '[';
        bool first = true;
        for (const auto& e : v.arr()) {
            if (!first) os << ", ";
            first = false;
            write(os, e);
        }
        os << ']';
        break;
    }
    case T::Dictionary: {
        os << '{';
        bool first = true;
        // std::map orders the keys, so the output is stable from run to run.
        for (const auto& [k, e] : v.dictionary()) {
            if (!first) os << ", ";
            first = false;
            os << '"' << k << "\": ";
            write(os, e);
        }
        os << '}';
        break;
    }
    }
}
}  // namespace

std::string Value::debugString() const {
    std::ostringstream os;
    write(os, *this);
    return os.str();
}

// The GoogleTest printer hook, so failed assertions show the debug form.
void PrintTo(const Value& v, std::ostream* os) { *os << v.debugString(); }

}  // namespace foundation
