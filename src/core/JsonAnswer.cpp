/*
 * Reads a JSON answer through nlohmann's event interface straight into a foundation::Value,
 * checking depth, keys per object and total values as each event arrives. readJsonAnswer feeds the
 * parser a SkippingIterator that shares a Cursor with the ValueBuilder. When the builder leaves
 * out a records element past the limit, passOver scans to that element's closing bracket and
 * records a jump in the Cursor. The iterator's next use moves the parser there, so the parser sees
 * only the closing bracket, whose end event the builder swallows through skipDepth_. Only the
 * first fault is reported.
 */
#include "core/JsonAnswer.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Log.h"

namespace ServiceParsers {

namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

// Where the reader is in the text. A record left out is passed over by a scan of its
// brackets and strings (some ten times faster than reading its tokens): the reader then goes
// on at its closing bracket, as if it had read it all.
struct Cursor {
    const char* at = nullptr;  // just past the last character read
    // A pending jump: when the iterator stands at jumpFrom it moves to jumpTo; both are null when
    // no jump is pending.
    const char* jumpFrom = nullptr;
    const char* jumpTo = nullptr;
};

class SkippingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The end iterator is built with a null cursor, so it never jumps or records.
    SkippingIterator(const char* p, Cursor* cursor) : p_(p), cursor_(cursor) {}
    reference operator*() const {
        settle();
        return *p_;
    }
    SkippingIterator& operator++() {
        settle();
        ++p_;
        // Recording the position after each step is what lets passOver start right past the
        // bracket the parser just read.
        if (cursor_) cursor_->at = p_;
        return *this;
    }
    SkippingIterator operator++(int) {
        SkippingIterator before = *this;
        ++*this;
        return before;
    }
    // Settles first, so the parser's end-of-input check compares the position after any jump.
    bool operator==(const SkippingIterator& other) const {
        settle();
        return p_ == other.p_;
    }
    bool operator!=(const SkippingIterator& other) const { return !(*this == other); }

private:
    // Clears the jump once it is taken, so it happens only once; p_ is mutable because dereference
    // and compare are const.
    void settle() const {
        if (cursor_ && cursor_->jumpTo && p_ == cursor_->jumpFrom) {
            p_ = cursor_->jumpTo;
            cursor_->jumpFrom = cursor_->jumpTo = nullptr;
        }
    }
    mutable const char* p_;
    Cursor* cursor_;
};

// nlohmann's event interface: each call returns false to end the reading there.
class ValueBuilder {
public:
    ValueBuilder(JsonRecords records, Cursor& cursor, const char* end) : records_(records), cursor_(cursor), end_(end) {}

    bool null() { return scalar(Value()); }
    bool boolean(bool b) { return scalar(Value(b)); }
    bool number_integer(std::int64_t i) { return scalar(Value(i)); }
    // Values above INT64_MAX become doubles and lose low digits, e.g. 18446744073709551615 becomes
    // about 1.8446744073709552e19.
    bool number_unsigned(std::uint64_t u) {
        return scalar(u > static_cast<std::uint64_t>(INT64_MAX) ? Value(static_cast<double>(u))
                                                                 : Value(static_cast<std::int64_t>(u)));
    }
    bool number_float(double d, const std::string&) { return scalar(Value(d)); }
    bool string(std::string& s) { return scalar(Value(std::move(s))); }
    bool binary(nlohmann::json::binary_t&) { return fail(AnswerFault::NotWellFormed); }

    bool start_object(std::size_t) { return start(true); }
    bool start_array(std::size_t) { return start(false); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }

    bool key(std::string& k) {
        // Keys inside a left-out record are neither counted nor kept.
        if (skipDepth_ > 0) return true;
        Frame& f = stack_.back();
        // Increments before comparing, so the 1001st key of one object is the one that fails.
        if (++f.keys > kMaxJsonKeysPerObject) return fail(AnswerFault::TooManyKeys);
        f.key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return fail(AnswerFault::NotWellFormed);
    }

    AnswerFault fault() const { return fault_; }
    std::size_t values() const { return values_; }
    std::size_t dropped() const { return dropped_; }
    Value take() { return std::move(root_); }

private:
    struct Frame {
        Value container;
        std::string key;  // of the value to come, in an object
        std::size_t keys = 0;
        std::size_t items = 0;
        bool records = false;
    };

    bool fail(AnswerFault fault) {
        // Keeps the first fault only; the false return is what stops the parser.
        if (fault_ == AnswerFault::None) fault_ = fault;
        return false;
    }

    // Whether the value about to come is a record past the limit (and so left out).
    bool dropNext() {
        // Only direct elements of the records array are counted. With max 2, the third element and
        // every later one are dropped, each adding one to dropped_.
        if (stack_.empty() || !stack_.back().records) return false;
        Frame& f = stack_.back();
        if (f.items >= records_.max) {
            ++dropped_;
            return true;
        }
        ++f.items;
        return false;
    }

    // Asked as an array opens: for TopLevelKey, the root object's last key is the key this array
    // is the value of; a null records_.key never matches.
    bool atRecords() const {
        switch (records_.at) {
        case JsonRecords::At::Nowhere: return false;
        case JsonRecords::At::TopLevel: return stack_.empty();
        case JsonRecords::At::TopLevelKey:
            return stack_.size() == 1 && stack_[0].container.isDictionary() && records_.key &&
                   stack_[0].key == records_.key;
        }
        return false;
    }

    bool admit() {
        if (++values_ > kMaxJsonValues) return fail(AnswerFault::TooManyValues);
        return true;
    }

    // In an object the value goes under the frame's last key, so a repeated key overwrites the
    // earlier value.
    void put(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return;
        }
        Frame& f = stack_.back();
        if (f.container.isArray()) f.container.mutableArray()->push_back(std::move(v));
        else (*f.container.mutableDictionary())[f.key] = std::move(v);
    }

    bool scalar(Value v) {
        // A dropped scalar is not admitted, so it does not count toward kMaxJsonValues.
        if (skipDepth_ > 0 || dropNext()) return true;
        if (!admit()) return false;
        put(std::move(v));
        return true;
    }

    bool start(bool object) {
        // Depth counts open kept frames plus skipped ones: opening fails when 64 are already open,
        // so 64 levels are allowed.
        if (static_cast<int>(stack_.size() + skipDepth_) >= kMaxJsonDepth) return fail(AnswerFault::TooDeep);
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        if (dropNext()) {
            skipDepth_ = 1;
            // skipDepth_ 1 makes end() swallow this container's closing event, which the parser
            // reports after the jump.
            return passOver(object);
        }
        if (!admit()) return false;
        Frame f;
        // Only an array can be the records array.
        f.records = !object && atRecords();
        f.container = object ? Value(Dictionary{}) : Value(Array{});
        stack_.push_back(std::move(f));
        return true;
    }

    bool end() {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        // Pops the finished container and puts it into its parent, or makes it the root.
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        put(std::move(done));
        return true;
    }

    // The container just opened (its bracket the last character read) is left out: the reading
    // goes on at its closing bracket, found by its brackets and strings alone.
    bool passOver(bool object) {
        std::vector<char> closers{object ? '}' : ']'};
        // The left-out container's level. A nested bracket would sit at depth plus closers.size(),
        // e.g. 63 + 1 = 64 is allowed and 63 + 2 = 65 fails.
        const int depth = static_cast<int>(stack_.size()) + 1;
        for (const char* p = cursor_.at; p && p < end_; ++p) {
            switch (*p) {
            case '"':
                // Strings are stepped over so that brackets inside them do not count; a backslash
                // skips the next character, so an escaped quote does not end the string.
                for (++p; p < end_ && *p != '"'; ++p)
                    if (*p == '\\' && p + 1 < end_) ++p;
                if (p >= end_) return fail(AnswerFault::NotWellFormed);
                break;
            case '{':
            case '[':
                if (depth + static_cast<int>(closers.size()) > kMaxJsonDepth) return fail(AnswerFault::TooDeep);
                closers.push_back(*p == '{' ? '}' : ']');
                break;
            case '}':
            case ']':
                // A closer that does not match the innermost open bracket stops the reading.
                if (*p != closers.back()) return fail(AnswerFault::NotWellFormed);
                closers.pop_back();
                if (closers.empty()) {
                    // Jumps from where the parser stands to the closing bracket itself. Nothing
                    // between them is checked beyond brackets and strings.
                    cursor_.jumpFrom = cursor_.at;
                    cursor_.jumpTo = p;
                    return true;
                }
                break;
            default: break;
            }
        }
        // The text ended before the container closed.
        return fail(AnswerFault::NotWellFormed);
    }

    JsonRecords records_;
    Cursor& cursor_;
    const char* end_;
    std::vector<Frame> stack_;
    Value root_;
    AnswerFault fault_ = AnswerFault::None;
    std::size_t values_ = 0;
    std::size_t dropped_ = 0;
    std::size_t skipDepth_ = 0;  // inside a record left out: the containers open in it
};

}  // namespace

JsonAnswer readJsonAnswer(std::string_view text, JsonRecords records) {
    JsonAnswer out;
    Cursor cursor;
    cursor.at = text.data();
    const char* end = text.data() + text.size();
    ValueBuilder builder(records, cursor, end);
    bool read = false;
    try {
        // Any exception, from the parser or from building values, ends as a failed read.
        read = nlohmann::json::sax_parse(SkippingIterator(text.data(), &cursor), SkippingIterator(end, nullptr), &builder);
    } catch (...) {
        read = false;
    }
    out.valuesBuilt = builder.values();
    out.recordsDropped = builder.dropped();
    out.fault = builder.fault();
    // The value is set only on full success; otherwise it stays null.
    if (read && out.fault == AnswerFault::None) {
        out.value = builder.take();
        return out;
    }
    // A reading that stopped without a recorded fault, such as an exception, counts as not
    // well-formed.
    if (out.fault == AnswerFault::None) out.fault = AnswerFault::NotWellFormed;
    // Only limit faults are logged; malformed text is not.
    if (out.fault != AnswerFault::NotWellFormed)
        foundation::logf("ServiceParsers: a JSON answer of %zu bytes is refused: %s", text.size(), describe(out.fault));
    return out;
}

}  // namespace ServiceParsers
