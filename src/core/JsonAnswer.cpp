#include "core/JsonAnswer.h"

#include <cstdint>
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

// nlohmann's event interface: each call returns false to end the reading there.
class ValueBuilder {
public:
    explicit ValueBuilder(JsonRecords records) : records_(records) {}

    bool null() { return scalar(Value()); }
    bool boolean(bool b) { return scalar(Value(b)); }
    bool number_integer(std::int64_t i) { return scalar(Value(i)); }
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
        if (skipDepth_ > 0) return true;
        Frame& f = stack_.back();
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
        if (fault_ == AnswerFault::None) fault_ = fault;
        return false;
    }

    // Whether the value about to come is a record past the limit (and so left out).
    bool dropNext() {
        if (stack_.empty() || !stack_.back().records) return false;
        Frame& f = stack_.back();
        if (f.items >= records_.max) {
            ++dropped_;
            return true;
        }
        ++f.items;
        return false;
    }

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
        if (skipDepth_ > 0 || dropNext()) return true;
        if (!admit()) return false;
        put(std::move(v));
        return true;
    }

    bool start(bool object) {
        if (static_cast<int>(stack_.size() + skipDepth_) >= kMaxJsonDepth) return fail(AnswerFault::TooDeep);
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        if (dropNext()) {
            skipDepth_ = 1;
            return true;
        }
        if (!admit()) return false;
        Frame f;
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
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        put(std::move(done));
        return true;
    }

    JsonRecords records_;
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
    ValueBuilder builder(records);
    bool read = false;
    try {
        read = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder);
    } catch (...) {
        read = false;
    }
    out.valuesBuilt = builder.values();
    out.recordsDropped = builder.dropped();
    out.fault = builder.fault();
    if (read && out.fault == AnswerFault::None) {
        out.value = builder.take();
        return out;
    }
    if (out.fault == AnswerFault::None) out.fault = AnswerFault::NotWellFormed;
    if (out.fault != AnswerFault::NotWellFormed)
        foundation::logf("ServiceParsers: a JSON answer of %zu bytes is refused: %s", text.size(), describe(out.fault));
    return out;
}

}  // namespace ServiceParsers
