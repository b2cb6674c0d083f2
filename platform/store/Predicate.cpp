/*
 * Comparison trees are built in code or read from a dictionary, and one tree answers in two ways:
 * as a SQL WHERE fragment with numbered bound parameters for the store, or by evaluation against
 * an object's current values. Both paths share the same three-valued logic, where null operands
 * give Unknown and Unknown never selects. Nodes are immutable and shared between predicates, so
 * combining or substituting copies only the nodes that change. Variables must be substituted
 * before toSql succeeds, and toSql checks each comparison against the entity as it writes it.
 */
#include "platform/store/Predicate.h"

#include <cstring>

#include "platform/store/ManagedObject.h"

namespace store {

// A True node has no children. A Not node has exactly one child. And and Or nodes have any number
// of children, including none. A Compare node uses key, op and either value or variable.
struct Predicate::Node {
    enum class Kind { True, Compare, And, Or, Not };
    Kind kind = Kind::True;
    std::string key;
    Op op = Op::Equal;
    foundation::Value value;
    std::string variable;  // non-empty: the value comes from substitution
    std::vector<std::shared_ptr<const Node>> children;
};

namespace {

using Node = Predicate::Node;
using Truth = Predicate::Truth;

// Kleene logic as SQL uses it: False dominates And and True dominates Or, so a definite answer
// wins over Unknown. For example, andT(Unknown, False) is False and orT(Unknown, True) is True.
Truth andT(Truth a, Truth b) {
    if (a == Truth::False || b == Truth::False) return Truth::False;
    if (a == Truth::Unknown || b == Truth::Unknown) return Truth::Unknown;
    return Truth::True;
}
Truth orT(Truth a, Truth b) {
    if (a == Truth::True || b == Truth::True) return Truth::True;
    if (a == Truth::Unknown || b == Truth::Unknown) return Truth::Unknown;
    return Truth::False;
}
// The negation of Unknown stays Unknown, as NOT NULL is NULL in SQL, so negating a null comparison
// still selects nothing.
Truth notT(Truth a) {
    if (a == Truth::Unknown) return a;
    return a == Truth::True ? Truth::False : Truth::True;
}
Truth fromBool(bool b) { return b ? Truth::True : Truth::False; }

// These buckets put types in SQLite's storage order. Dates share the numeric bucket, so a date and
// a number compare by seconds since 1970. Rank 4 holds every other type, and compareValues treats
// any two such values as equal.
int rank(const foundation::Value& v) {
    if (v.isNull()) return 0;
    if (v.isNumber() || v.isDate()) return 1;
    if (v.isString()) return 2;
    if (v.isBytes()) return 3;
    return 4;
}

double number(const foundation::Value& v) { return v.isDate() ? v.date().secondsSince1970 : v.doubleValue(); }

std::optional<Predicate::Op> opFromText(const std::string& s) {
    using Op = Predicate::Op;
    if (s == "==") return Op::Equal;
    if (s == "!=") return Op::NotEqual;
    if (s == "<") return Op::Less;
    if (s == "<=") return Op::LessEqual;
    if (s == ">") return Op::Greater;
    if (s == ">=") return Op::GreaterEqual;
    if (s == "beginsWith") return Op::BeginsWith;
    return std::nullopt;
}

// BeginsWith has no infix operator. nodeSql writes its own substr expression for it and never uses
// this text.
const char* sqlOp(Predicate::Op op) {
    using Op = Predicate::Op;
    switch (op) {
    case Op::Equal: return " = ";
    case Op::NotEqual: return " <> ";
    case Op::Less: return " < ";
    case Op::LessEqual: return " <= ";
    case Op::Greater: return " > ";
    case Op::GreaterEqual: return " >= ";
    case Op::BeginsWith: return "";
    }
    return " = ";
}

// A prefix test on anything but two strings is Unknown, not False. The result is True only when a
// starts with all of b, so "Abc" against "Ab" is True and "A" against "Ab" is False.
Truth compareTruth(Predicate::Op op, const foundation::Value& a, const foundation::Value& b) {
    using Op = Predicate::Op;
    if (a.isNull() || b.isNull()) return Truth::Unknown;
    if (op == Op::BeginsWith) {
        if (!a.isString() || !b.isString()) return Truth::Unknown;
        return fromBool(a.str().compare(0, b.str().size(), b.str()) == 0 && a.str().size() >= b.str().size());
    }
    int c = compareValues(a, b);
    switch (op) {
    case Op::Equal: return fromBool(c == 0);
    case Op::NotEqual: return fromBool(c != 0);
    case Op::Less: return fromBool(c < 0);
    case Op::LessEqual: return fromBool(c <= 0);
    case Op::Greater: return fromBool(c > 0);
    case Op::GreaterEqual: return fromBool(c >= 0);
    default: return Truth::Unknown;
    }
}

}  // namespace

// Two integers are compared exactly. When either side is a double or a date, both sides are
// compared as doubles, so 2 against 2.5 gives -1.
int compareValues(const foundation::Value& a, const foundation::Value& b) {
    int ra = rank(a), rb = rank(b);
    // Different buckets are ordered by rank alone, so 3 against "a" gives -1 whatever the
    // contents.
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 1: {
        if (a.isInteger() && b.isInteger()) {
            auto x = a.intValue(), y = b.intValue();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        double x = number(a), y = number(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
        int c = a.str().compare(b.str());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Bytes compare like memcmp over the common prefix, and then the shorter value sorts first.
    // For example, {1,2} against {1,2,3} gives -1. The n check keeps memcmp from being called on
    // empty buffers.
    case 3: {
        const auto& x = a.bytes();
        const auto& y = b.bytes();
        std::size_t n = std::min(x.size(), y.size());
        int c = n ? std::memcmp(x.data(), y.data(), n) : 0;
        if (c == 0) return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
        return c < 0 ? -1 : 1;
    }
    default: return 0;
    }
}

Predicate::Predicate() : node_(std::make_shared<Node>()) {}

Predicate Predicate::compare(std::string key, Op op, foundation::Value value) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Compare;
    n->key = std::move(key);
    n->op = op;
    n->value = std::move(value);
    return Predicate(n);
}

Predicate Predicate::compareVariable(std::string key, Op op, std::string variable) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Compare;
    n->key = std::move(key);
    n->op = op;
    n->variable = std::move(variable);
    return Predicate(n);
}

Predicate Predicate::allOf(std::vector<Predicate> parts) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::And;
    for (auto& p : parts) n->children.push_back(p.node_);
    return Predicate(n);
}

Predicate Predicate::anyOf(std::vector<Predicate> parts) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Or;
    for (auto& p : parts) n->children.push_back(p.node_);
    return Predicate(n);
}

Predicate Predicate::negate(Predicate inner) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Not;
    n->children.push_back(inner.node_);
    return Predicate(n);
}

// The keys are tried in a fixed order: and, or, not, true, then a comparison. A dictionary that
// holds both "and" and "key" is therefore read as a conjunction. The presence of "true" alone is
// enough, whatever its value.
std::optional<Predicate> Predicate::fromValue(const foundation::Value& v, std::string* error) {
    auto bad = [&](const std::string& m) -> std::optional<Predicate> {
        if (error) *error = m;
        return std::nullopt;
    };
    if (!v.isDictionary()) return bad("predicate is not an object");
    // Any bad element makes the whole list fail. For "and" and "or" the nested error message is
    // then overwritten by the generic one from bad, while "not" keeps the nested message.
    auto list = [&](const foundation::Value& items) -> std::optional<std::vector<Predicate>> {
        if (!items.isArray()) return std::nullopt;
        std::vector<Predicate> out;
        for (const auto& item : items.arr()) {
            auto p = fromValue(item, error);
            if (!p) return std::nullopt;
            out.push_back(*p);
        }
        return out;
    };
    if (v.contains("and")) {
        auto parts = list(v["and"]);
        if (!parts) return bad("bad \"and\"");
        return allOf(std::move(*parts));
    }
    if (v.contains("or")) {
        auto parts = list(v["or"]);
        if (!parts) return bad("bad \"or\"");
        return anyOf(std::move(*parts));
    }
    if (v.contains("not")) {
        auto inner = fromValue(v["not"], error);
        if (!inner) return std::nullopt;
        return negate(std::move(*inner));
    }
    if (v.contains("true")) return Predicate();
    if (!v["key"].isString() || !v["op"].isString()) return bad("comparison needs \"key\" and \"op\"");
    auto op = opFromText(v["op"].str());
    if (!op) return bad("unknown operator " + v["op"].str());
    // A "variable" entry takes precedence over a "value" entry when both are present.
    if (v.contains("variable")) {
        if (!v["variable"].isString() || v["variable"].str().empty()) return bad("bad variable name");
        return compareVariable(v["key"].str(), *op, v["variable"].str());
    }
    if (!v.contains("value")) return bad("comparison needs \"value\" or \"variable\"");
    return compare(v["key"].str(), *op, v["value"]);
}

namespace {

// The tree is rebuilt copy-on-write. Compare nodes with no variable and nodes with no children are
// returned shared, and only the path down to a substituted variable is copied. A missing variable
// clears ok, but the walk goes on, so *missing ends up naming the last missing variable met in
// depth-first order.
std::shared_ptr<const Node> substitute(const std::shared_ptr<const Node>& n, const foundation::Value& vars,
                                       std::string* missing, bool& ok) {
    if (n->kind == Node::Kind::Compare) {
        if (n->variable.empty()) return n;
        if (!vars.contains(n->variable)) {
            ok = false;
            if (missing) *missing = n->variable;
            return n;
        }
        auto c = std::make_shared<Node>(*n);
        c->variable.clear();
        c->value = vars[n->variable];
        return c;
    }
    if (n->children.empty()) return n;
    auto c = std::make_shared<Node>(*n);
    for (auto& child : c->children) child = substitute(child, vars, missing, ok);
    return c;
}

bool anyVariable(const Node& n) {
    if (n.kind == Node::Kind::Compare) return !n.variable.empty();
    for (const auto& c : n.children)
        if (anyVariable(*c)) return true;
    return false;
}

// A key must name an attribute or a to-one relationship. To-many relationships are rejected
// because they have no single column to compare. A prefix test also requires a String attribute.
bool validateNode(const Node& n, const Entity& e, std::string* error) {
    if (n.kind == Node::Kind::Compare) {
        int a = e.attributeIndex(n.key);
        int r = e.relationshipIndex(n.key);
        if (a < 0 && (r < 0 || e.relationships()[r].toMany)) {
            if (error) *error = "unknown key " + e.name() + "." + n.key;
            return false;
        }
        if (n.op == Predicate::Op::BeginsWith && (a < 0 || e.attributes()[a].type != AttributeType::String)) {
            if (error) *error = "prefix test on a key that is not text: " + n.key;
            return false;
        }
        return true;
    }
    for (const auto& c : n.children)
        if (!validateNode(*c, e, error)) return false;
    return true;
}

// The operand as the key stores it; nullopt when it can never equal a stored value.
std::optional<foundation::Value> operand(const Entity& e, const Node& n) {
    // A null constant stays null, so that == and != can become IS NULL and IS NOT NULL. A to-one
    // key compares against the target's objectID, so a constant that is not a ManagedObject gives
    // nullopt.
    if (n.value.isNull()) return foundation::Value();
    int a = e.attributeIndex(n.key);
    if (a >= 0) return coerceToAttribute(e.attributes()[a].type, n.value);
    auto target = n.value.objectAs<ManagedObject>();
    if (!target) return std::nullopt;
    return foundation::Value(static_cast<long long>(target->objectID()));
}

// An empty And writes "1" and an empty Or writes "0", which matches nodeEval's starting values of
// True and False. Each comparison is wrapped in parentheses so that the AND, OR and NOT nesting
// stays unambiguous.
bool nodeSql(const Node& n, const Entity& e, std::string& sql, std::vector<foundation::Value>& binds, std::string* error) {
    switch (n.kind) {
    case Node::Kind::True: sql += "1"; return true;
    case Node::Kind::Not:
        sql += "NOT (";
        if (!nodeSql(*n.children[0], e, sql, binds, error)) return false;
        sql += ")";
        return true;
    case Node::Kind::And:
    case Node::Kind::Or: {
        if (n.children.empty()) {
            sql += n.kind == Node::Kind::And ? "1" : "0";
            return true;
        }
        sql += "(";
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            if (i) sql += n.kind == Node::Kind::And ? " AND " : " OR ";
            if (!nodeSql(*n.children[i], e, sql, binds, error)) return false;
        }
        sql += ")";
        return true;
    }
    case Node::Kind::Compare: break;
    }
    if (!n.variable.empty()) {
        if (error) *error = "unsubstituted variable " + n.variable;
        return false;
    }
    if (!validateNode(n, e, error)) return false;
    // The key goes into the SQL as a quoted column name. validateNode has already confirmed it is
    // a column of this entity.
    std::string col = "\"" + n.key + "\"";
    auto v = operand(e, n);
    if (v && v->isNull()) {
        if (n.op == Predicate::Op::Equal) {
            sql += col + " IS NULL";
            return true;
        }
        if (n.op == Predicate::Op::NotEqual) {
            sql += col + " IS NOT NULL";
            return true;
        }
    }
    // Ordered comparisons with null, and operands that can never match, become the literal NULL.
    // Inside AND, OR and NOT that literal behaves exactly as the Unknown of nodeEval.
    if (!v || v->isNull()) {
        sql += "NULL";  // unknown, as a comparison with null is
        return true;
    }
    binds.push_back(*v);
    std::string p(1, '?');  // appended, not "?" + ...: GCC 12 warns wrongly on that form
    // Parameters are numbered by their position in binds, so numbering continues after any values
    // the caller placed there earlier.
    p += std::to_string(binds.size());
    // The prefix test binds a single value and uses it twice. It compares substrings instead of
    // using LIKE, so % and _ in the prefix are taken literally. For a prefix "Ab" bound first, it
    // writes (substr("name", 1, length(?1)) = ?1).
    if (n.op == Predicate::Op::BeginsWith)
        sql += "(substr(" + col + ", 1, length(" + p + ")) = " + p + ")";
    else
        sql += "(" + col + sqlOp(n.op) + p + ")";
    return true;
}

Truth nodeEval(const Node& n, const ManagedObject& o) {
    switch (n.kind) {
    case Node::Kind::True: return Truth::True;
    case Node::Kind::Not: return notT(nodeEval(*n.children[0], o));
    case Node::Kind::And: {
        Truth t = Truth::True;
        for (const auto& c : n.children) t = andT(t, nodeEval(*c, o));
        return t;
    }
    case Node::Kind::Or: {
        Truth t = Truth::False;
        for (const auto& c : n.children) t = orT(t, nodeEval(*c, o));
        return t;
    }
    case Node::Kind::Compare: break;
    }
    const Entity& e = o.entity();
    // An unsubstituted variable or an unknown key gives Unknown here rather than an error, so
    // matches returns false.
    if (!n.variable.empty()) return Truth::Unknown;
    int a = e.attributeIndex(n.key);
    if (a < 0) {
        int r = e.relationshipIndex(n.key);
        if (r < 0 || e.relationships()[r].toMany) return Truth::Unknown;
        auto target = o.toOne(n.key);
        // A to-one link is compared by object identity. == null and != null test whether a target
        // is present, and ordered comparisons on links are Unknown.
        if (n.value.isNull()) {
            if (n.op == Predicate::Op::Equal) return fromBool(!target);
            if (n.op == Predicate::Op::NotEqual) return fromBool(target != nullptr);
            return Truth::Unknown;
        }
        auto wanted = n.value.objectAs<ManagedObject>();
        if (!wanted || !target) return Truth::Unknown;
        if (n.op == Predicate::Op::Equal) return fromBool(target == wanted);
        if (n.op == Predicate::Op::NotEqual) return fromBool(target != wanted);
        return Truth::Unknown;
    }
    const foundation::Value& mine = o.valueAt(static_cast<std::size_t>(a));
    auto v = operand(e, n);
    // An attribute compared with null follows the same rule as the SQL path. == and != test for
    // absence, and every other operator falls through to compareTruth, which answers Unknown.
    if (v && v->isNull()) {
        if (n.op == Predicate::Op::Equal) return fromBool(mine.isNull());
        if (n.op == Predicate::Op::NotEqual) return fromBool(!mine.isNull());
    }
    if (!v) return Truth::Unknown;
    return compareTruth(n.op, mine, *v);
}

}  // namespace

// The result is nullopt if any variable is missing from vars. Entries in vars that the tree never
// names are ignored.
std::optional<Predicate> Predicate::substituting(const foundation::Value& vars, std::string* missing) const {
    bool ok = true;
    auto n = substitute(node_, vars, missing, ok);
    if (!ok) return std::nullopt;
    return Predicate(n);
}

bool Predicate::hasVariables() const { return anyVariable(*node_); }

bool Predicate::validate(const Entity& entity, std::string* error) const { return validateNode(*node_, entity, error); }

bool Predicate::toSql(const Entity& entity, std::string& sql, std::vector<foundation::Value>& binds,
                      std::string* error) const {
    return nodeSql(*node_, entity, sql, binds, error);
}

Predicate::Truth Predicate::evaluate(const ManagedObject& object) const { return nodeEval(*node_, object); }

}  // namespace store
