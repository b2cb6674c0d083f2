#pragma once
// A small predicate tree over an entity's keys: comparisons of a key with a constant or a
// substitution variable, joined by and, or and not. It is built in code or read from the
// model file, never parsed from outside text; its values reach SQL only as bound
// parameters. Null follows SQL: a comparison with a null operand is unknown, and an
// unknown test selects nothing (== null and != null test for absence and presence).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace store {

class Entity;
class ManagedObject;

class Predicate {
public:
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, BeginsWith };
    enum class Truth { False, True, Unknown };

    Predicate();  // always true

    static Predicate compare(std::string key, Op op, foundation::Value value);
    static Predicate compareVariable(std::string key, Op op, std::string variable);
    static Predicate equal(std::string key, foundation::Value value) { return compare(std::move(key), Op::Equal, std::move(value)); }
    // A literal prefix test: no character of the prefix is a wildcard.
    static Predicate beginsWith(std::string key, std::string prefix) {
        return compare(std::move(key), Op::BeginsWith, foundation::Value(std::move(prefix)));
    }
    static Predicate allOf(std::vector<Predicate> parts);
    static Predicate anyOf(std::vector<Predicate> parts);
    static Predicate negate(Predicate inner);

    friend Predicate operator&&(Predicate a, Predicate b) { return allOf({std::move(a), std::move(b)}); }
    friend Predicate operator||(Predicate a, Predicate b) { return anyOf({std::move(a), std::move(b)}); }
    friend Predicate operator!(Predicate a) { return negate(std::move(a)); }

    // Reads {"key","op","value"|"variable"}, {"and":[...]}, {"or":[...]}, {"not":{...}} or {"true":true}.
    static std::optional<Predicate> fromValue(const foundation::Value& v, std::string* error);

    // Replaces every variable by its value in vars (a dictionary); a variable that vars
    // lacks makes the result empty and names it in *missing.
    std::optional<Predicate> substituting(const foundation::Value& vars, std::string* missing = nullptr) const;
    bool hasVariables() const;
    // Every key names an attribute or a to-one relationship of the entity.
    bool validate(const Entity& entity, std::string* error) const;

    // SQL for the WHERE clause of the entity's table, appending the bound values in order.
    // False with *error for a key that the entity lacks or a variable left in.
    bool toSql(const Entity& entity, std::string& sql, std::vector<foundation::Value>& binds,
               std::string* error) const;
    // The same test on an object's current values.
    Truth evaluate(const ManagedObject& object) const;
    bool matches(const ManagedObject& object) const { return evaluate(object) == Truth::True; }

    struct Node;

private:
    explicit Predicate(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
    std::shared_ptr<const Node> node_;
};

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

// An entity, an optional predicate and the order of the results. Ties keep the order in
// which the rows were first stored.
struct FetchRequest {
    std::string entityName;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;  // 0: no limit
};

// Orders two attribute values as SQLite does: null < numbers (and dates) < text < bytes.
int compareValues(const foundation::Value& a, const foundation::Value& b);

}  // namespace store
