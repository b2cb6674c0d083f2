#pragma once
// The record type that travels between the layers: a small variant of null, bool,
// integer, real, text, date, bytes, array, dictionary and shared object (an image or a
// store object). Reading a missing key or a value of the wrong type gives null or the
// type's empty value, never a crash.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace foundation {

// Base of everything a Value can hold by reference (images, store objects).
class Object {
public:
    virtual ~Object() = default;
};

// A point in time: seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    static Date now();
    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

using Bytes = std::vector<std::uint8_t>;

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

class Value {
public:
    enum class Type { Null, Bool, Integer, Real, Text, Date, Bytes, Array, Dictionary, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Date d) : v_(d) {}
    Value(Bytes b) : v_(std::move(b)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}
    Value(std::shared_ptr<Object> o) : v_(std::move(o)) {}
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> o) : v_(std::shared_ptr<Object>(std::move(o))) {}

    // Builds a dictionary: Value::dict({{"key", 1}, {"other", "text"}}).
    static Value dict(std::initializer_list<std::pair<const std::string, Value>> entries = {});
    static Value array(std::initializer_list<Value> items = {});

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return type() == Type::Text; }
    bool isDate() const { return type() == Type::Date; }
    bool isBytes() const { return type() == Type::Bytes; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }

    // Typed reads. A value of another type reads as the type's empty value; numbers
    // convert among themselves, and text is never parsed as a number here.
    bool boolValue() const;
    std::int64_t intValue() const;
    double doubleValue() const;
    const std::string& str() const;
    Date date() const;
    const Bytes& bytes() const;
    const Array& arr() const;
    const Dictionary& dictionary() const;
    std::shared_ptr<Object> object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(object()); }

    // Dictionary access: a missing key, or a receiver that is not a dictionary, reads null.
    const Value& operator[](const std::string& key) const;
    const Value& operator[](const char* key) const { return (*this)[std::string(key)]; }
    bool contains(const std::string& key) const;
    // Writing a key turns a null receiver into a dictionary; on any other type it is ignored.
    void set(const std::string& key, Value value);
    void erase(const std::string& key);

    // Array access: out of range reads null.
    const Value& operator[](std::size_t index) const;
    const Value& operator[](int index) const { return (*this)[static_cast<std::size_t>(index < 0 ? SIZE_MAX : index)]; }
    // Appending turns a null receiver into an array; on any other type it is ignored.
    void append(Value value);
    // Element count of an array or dictionary, byte count of text or bytes, else 0.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    Dictionary* mutableDictionary();
    Array* mutableArray();

    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

    // A readable form for logs and test failures (no secrets are ever put in Values that get logged).
    std::string debugString() const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Date, Bytes, Array,
                 Dictionary, std::shared_ptr<Object>>
        v_;
};

void PrintTo(const Value& v, std::ostream* os);

}  // namespace foundation
