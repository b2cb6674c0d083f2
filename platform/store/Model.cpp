/*
 * Builds a Model from JSON text: it parses without exceptions, checks every entity, attribute and
 * relationship name, resolves each relationship's destination and inverse to indexes, derives an
 * insert order and compiles fetch templates against their entity. The first problem stops the
 * build and returns null with an InvalidModel error, so any Model handed back has all of its names
 * resolved. Later lookups go by name, through a linear search over entities or templates or
 * through each entity's hash maps. Factories are kept by entity index and choose the class of the
 * objects that makeObject creates.
 */
#include "platform/store/Model.h"

#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/foundation/RegularFile.h"
#include "platform/store/ManagedObject.h"

namespace store {

namespace {

using nlohmann::json;

// Converts parsed JSON into a foundation::Value, recursing into arrays and objects, so that
// Predicate::fromValue can read a template's predicate. Unsigned numbers are cast to long long,
// and null or any other kind becomes an empty Value.
foundation::Value toValue(const json& j) {
    switch (j.type()) {
    case json::value_t::boolean: return foundation::Value(j.get<bool>());
    case json::value_t::number_integer: return foundation::Value(j.get<long long>());
    case json::value_t::number_unsigned: return foundation::Value(static_cast<long long>(j.get<unsigned long long>()));
    case json::value_t::number_float: return foundation::Value(j.get<double>());
    case json::value_t::string: return foundation::Value(j.get<std::string>());
    case json::value_t::array: {
        foundation::Value out = foundation::Value::array();
        for (const auto& e : j) out.append(toValue(e));
        return out;
    }
    case json::value_t::object: {
        foundation::Value out = foundation::Value::dict();
        for (auto it = j.begin(); it != j.end(); ++it) out.set(it.key(), toValue(it.value()));
        return out;
    }
    default: return foundation::Value();
    }
}

// Accepts 1 to 64 ASCII characters, with a letter or underscore first and then letters, digits or
// underscores: "title_2" passes, while "2title" and "a-b" fail. The coordinator puts these names
// into SQL inside double quotes with no escaping.
bool isIdentifier(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(s[0])) return false;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    // Our own column name, and SQLite's internal prefix.
    if (s == "Z_PK" || s.rfind("sqlite_", 0) == 0) return false;
    return true;
}

// Any other word, including one that is missing, gives nullopt, and the attribute is refused.
std::optional<AttributeType> attributeType(const std::string& s) {
    if (s == "string") return AttributeType::String;
    if (s == "number") return AttributeType::Number;
    if (s == "real") return AttributeType::Real;
    if (s == "date") return AttributeType::Date;
    if (s == "data") return AttributeType::Data;
    return std::nullopt;
}

// The caller passes "nullify" when the key is absent, so only a word that is present but unknown
// fails here.
std::optional<DeleteRule> deleteRule(const std::string& s) {
    if (s == "nullify") return DeleteRule::Nullify;
    if (s == "cascade") return DeleteRule::Cascade;
    if (s == "noAction") return DeleteRule::NoAction;
    return std::nullopt;
}

// Shared exit for every validation failure: it sets *error when a pointer is given, with the
// specific reason as the detail, and returns null so callers can write return fail(...).
std::shared_ptr<Model> fail(Error* error, const std::string& message) {
    if (error) *error = Error{ErrorCode::InvalidModel, "invalid model", message};
    return nullptr;
}

}  // namespace

// Relationship names are kept in a separate map, so passing one here also gives -1.
int Entity::attributeIndex(std::string_view name) const {
    auto it = attributeByName_.find(std::string(name));
    return it == attributeByName_.end() ? -1 : it->second;
}

int Entity::relationshipIndex(std::string_view name) const {
    auto it = relationshipByName_.find(std::string(name));
    return it == relationshipByName_.end() ? -1 : it->second;
}

// Anything short of a full read fails as an invalid model whose detail names the path.
std::shared_ptr<Model> Model::loadFromFile(const std::string& path, Error* error) {
    std::string text;
    if (foundation::readRegularFile(path, text) != foundation::FileRead::Read) return fail(error, "cannot read " + path);
    return fromJson(text, error);
}

std::shared_ptr<Model> Model::fromJson(const std::string& text, Error* error) {
    // With exceptions turned off, malformed text gives a discarded value instead of throwing.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return fail(error, "not a JSON object");
    auto model = std::make_shared<Model>();
    model->name_ = root.value("name", std::string());
    // The version keeps its default of 1 unless an integer is given, and 0 or a negative value is
    // refused.
    if (root.contains("version") && root["version"].is_number_integer()) model->version_ = root["version"].get<int>();
    if (model->version_ < 1) return fail(error, "version must be 1 or more");
    if (!root.contains("entities") || !root["entities"].is_array()) return fail(error, "no entities");

    std::unordered_map<std::string, std::size_t> entityByName;
    for (const auto& je : root["entities"]) {
        if (!je.is_object()) return fail(error, "entity is not an object");
        Entity e;
        e.name_ = je.value("name", std::string());
        // Entity names must be unique. The index is the entity's position in entities_, and
        // per-entity vectors such as factories_ and the coordinator's sql_ are addressed by it.
        if (!isIdentifier(e.name_) || entityByName.count(e.name_)) return fail(error, "bad entity name " + e.name_);
        e.index_ = model->entities_.size();
        // Attributes and relationships share one namespace per entity, so an attribute and a
        // to-one link can never collide as columns of the same table.
        auto addName = [&](const std::string& n) {
            return isIdentifier(n) && !e.attributeByName_.count(n) && !e.relationshipByName_.count(n);
        };
        if (je.contains("attributes")) {
            for (const auto& ja : je["attributes"]) {
                Attribute a;
                a.name = ja.value("name", std::string());
                auto t = attributeType(ja.value("type", std::string()));
                if (!addName(a.name) || !t) return fail(error, "bad attribute " + e.name_ + "." + a.name);
                a.type = *t;
                e.attributeByName_[a.name] = static_cast<int>(e.attributes_.size());
                e.attributes_.push_back(a);
            }
        }
        if (je.contains("relationships")) {
            for (const auto& jr : je["relationships"]) {
                Relationship r;
                r.name = jr.value("name", std::string());
                r.destination = jr.value("destination", std::string());
                r.inverse = jr.value("inverse", std::string());
                r.toMany = jr.value("toMany", false);
                r.deleteOrphan = jr.value("deleteOrphan", false);
                auto rule = deleteRule(jr.value("deleteRule", std::string("nullify")));
                if (!addName(r.name) || !rule) return fail(error, "bad relationship " + e.name_ + "." + r.name);
                r.deleteRule = *rule;
                // Only a to-one link may delete its orphans.
                if (r.toMany && r.deleteOrphan) return fail(error, "deleteOrphan on a to-many " + r.name);
                e.relationshipByName_[r.name] = static_cast<int>(e.relationships_.size());
                e.relationships_.push_back(r);
            }
        }
        entityByName[e.name_] = e.index_;
        model->entities_.push_back(std::move(e));
    }

    // Resolve destinations and inverses; every to-many needs a to-one inverse, since the
    // link is stored as a column of the to-one side.
    for (auto& e : model->entities_) {
        for (auto& r : e.relationships_) {
            // Destinations are resolved in this second pass, once every entity is known, so a
            // relationship may name an entity that is declared later in the file.
            auto d = entityByName.find(r.destination);
            if (d == entityByName.end()) return fail(error, "unknown destination " + r.destination);
            r.destinationIndex = d->second;
            const Entity& dest = model->entities_[d->second];
            // inv is -1 when no inverse is named or when the destination has no relationship of
            // that name.
            int inv = r.inverse.empty() ? -1 : dest.relationshipIndex(r.inverse);
            if (r.toMany) {
                // For example, List.items (to-many, destination Item, inverse list) passes only if
                // Item.list exists, is to-one and points back to List.
                if (inv < 0 || dest.relationships_[inv].toMany || dest.relationships_[inv].destination != e.name_)
                    return fail(error, "to-many " + e.name_ + "." + r.name + " needs a to-one inverse");
            } else if (!r.inverse.empty()) {
                if (inv < 0 || dest.relationships_[inv].destination != e.name_)
                    return fail(error, "bad inverse of " + e.name_ + "." + r.name);
                // Every named inverse pair is therefore one to-one side and one to-many side.
                if (!dest.relationships_[inv].toMany)
                    return fail(error, "one-to-one links are not supported: " + e.name_ + "." + r.name);
            }
            // With no inverse the index is set to 0, which is also a valid index, so callers tell
            // the two cases apart by checking whether inverse is empty.
            r.inverseIndex = inv < 0 ? 0 : static_cast<std::size_t>(inv);
        }
    }

    // Insert order: destinations of to-one links first (cycles fall back to later fix-ups).
    std::vector<int> mark(model->entities_.size(), 0);
    // A depth-first walk that appends each entity after the destinations of its to-one links. The
    // mark is set before recursing, which stops cycles: with A to-one B and B to-one A, starting
    // at A yields B and then A, so B lands ahead of its own destination.
    std::function<void(std::size_t)> visit = [&](std::size_t i) {
        if (mark[i]) return;
        mark[i] = 1;
        for (const auto& r : model->entities_[i].relationships_)
            if (!r.toMany) visit(r.destinationIndex);
        model->insertOrder_.push_back(i);
    };
    // Starting from every index reaches entities that no link points to, and marked entities are
    // skipped, so each entity appears exactly once.
    for (std::size_t i = 0; i < model->entities_.size(); ++i) visit(i);

    if (root.contains("fetchTemplates")) {
        for (const auto& jt : root["fetchTemplates"]) {
            FetchTemplate t;
            t.name = jt.value("name", std::string());
            t.entityName = jt.value("entity", std::string());
            const Entity* e = model->entity(t.entityName);
            // A template needs a name and an existing entity. Its predicate is validated against
            // that entity here, so bad keys are caught at load time rather than at fetch time.
            if (t.name.empty() || !e) return fail(error, "bad fetch template " + t.name);
            if (jt.contains("predicate")) {
                std::string perr;
                auto p = Predicate::fromValue(toValue(jt["predicate"]), &perr);
                if (!p) return fail(error, "template " + t.name + ": " + perr);
                if (!p->validate(*e, &perr)) return fail(error, "template " + t.name + ": " + perr);
                t.predicate = *p;
            }
            if (jt.contains("sort")) {
                for (const auto& js : jt["sort"]) {
                    SortDescriptor s{js.value("key", std::string()), js.value("ascending", true)};
                    // Sort keys must be attributes of the template's entity, so a relationship
                    // name is refused.
                    if (e->attributeIndex(s.key) < 0) return fail(error, "template " + t.name + ": bad sort key");
                    t.sortDescriptors.push_back(s);
                }
            }
            model->templates_.push_back(std::move(t));
        }
    }
    // One empty slot per entity, so setFactory and makeObject can index directly by entity index.
    model->factories_.resize(model->entities_.size());
    return model;
}

const Entity* Model::entity(std::string_view name) const {
    for (const auto& e : entities_)
        if (e.name() == name) return &e;
    return nullptr;
}

// Returns the first template with that name, because duplicate names are not refused at load time.
const FetchTemplate* Model::fetchTemplate(std::string_view name) const {
    for (const auto& t : templates_)
        if (t.name == name) return &t;
    return nullptr;
}

std::optional<FetchRequest> Model::fetchRequestFromTemplate(std::string_view name, const foundation::Value& vars,
                                                            Error* error) const {
    const FetchTemplate* t = fetchTemplate(name);
    if (!t) {
        if (error) *error = Error{ErrorCode::InvalidRequest, "unknown fetch template", std::string(name)};
        return std::nullopt;
    }
    std::string missing;
    // When substitution fails, missing names the variable that could not be filled, and that name
    // becomes the error detail.
    auto p = t->predicate.substituting(vars, &missing);
    if (!p) {
        if (error) *error = Error{ErrorCode::InvalidRequest, "missing substitution variable", missing};
        return std::nullopt;
    }
    FetchRequest r;
    r.entityName = t->entityName;
    r.predicate = *p;
    // The sort descriptors are copied unchanged; only the predicate takes the variables.
    r.sortDescriptors = t->sortDescriptors;
    return r;
}

void Model::setFactory(const std::string& entityName, Factory factory) {
    const Entity* e = entity(entityName);
    // An unknown entity name is ignored without an error, and a later call for the same entity
    // replaces the earlier factory.
    if (e) factories_[e->index()] = std::move(factory);
}

std::shared_ptr<ManagedObject> Model::makeObject(std::size_t entityIndex) const {
    // Falls back to a plain ManagedObject when the index is out of range, the slot is empty or the
    // factory returns null.
    if (entityIndex < factories_.size() && factories_[entityIndex]) {
        if (auto o = factories_[entityIndex]()) return o;
    }
    return std::make_shared<ManagedObject>();
}

}  // namespace store
