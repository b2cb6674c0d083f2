#pragma once
// The object model described as data: entities with typed attributes, to-one and to-many
// relationships with their inverses and delete rules, and named fetch templates with
// substitution variables. Read from a JSON file in the resources folder; names are checked
// to be plain identifiers, so they can stand in SQL as quoted names.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/store/Error.h"
#include "platform/store/Predicate.h"

namespace store {

class ManagedObject;

enum class AttributeType { String, Number, Real, Date, Data };

struct Attribute {
    std::string name;
    AttributeType type = AttributeType::String;
};

enum class DeleteRule { Nullify, Cascade, NoAction };

struct Relationship {
    std::string name;
    std::string destination;
    std::string inverse;
    bool toMany = false;
    DeleteRule deleteRule = DeleteRule::Nullify;
    // To-one only: an object left without a destination at save time is deleted instead
    // of being stored as an orphan row.
    bool deleteOrphan = false;
    // Resolved by the model.
    std::size_t destinationIndex = 0;
    std::size_t inverseIndex = 0;
};

class Entity {
public:
    const std::string& name() const { return name_; }
    std::size_t index() const { return index_; }
    const std::vector<Attribute>& attributes() const { return attributes_; }
    const std::vector<Relationship>& relationships() const { return relationships_; }
    // Index of the attribute or relationship of that name, or -1.
    int attributeIndex(std::string_view name) const;
    int relationshipIndex(std::string_view name) const;

private:
    friend class Model;
    std::string name_;
    std::size_t index_ = 0;
    std::vector<Attribute> attributes_;
    std::vector<Relationship> relationships_;
    std::unordered_map<std::string, int> attributeByName_;
    std::unordered_map<std::string, int> relationshipByName_;
};

struct FetchTemplate {
    std::string name;
    std::string entityName;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;
};

class Model {
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>()>;

    static std::shared_ptr<Model> loadFromFile(const std::string& path, Error* error = nullptr);
    static std::shared_ptr<Model> fromJson(const std::string& text, Error* error = nullptr);

    const std::string& name() const { return name_; }
    int version() const { return version_; }
    const std::vector<Entity>& entities() const { return entities_; }
    const Entity* entity(std::string_view name) const;
    // Entities in an order where each comes after the destinations of its to-one links.
    const std::vector<std::size_t>& insertOrder() const { return insertOrder_; }

    const FetchTemplate* fetchTemplate(std::string_view name) const;
    // The template's request with its variables replaced (vars: a dictionary, or null for a
    // template without variables); nullopt for an unknown name or a missing variable.
    std::optional<FetchRequest> fetchRequestFromTemplate(std::string_view name, const foundation::Value& vars,
                                                         Error* error = nullptr) const;

    // The class that fetched and inserted objects of an entity get (default ManagedObject).
    void setFactory(const std::string& entityName, Factory factory);
    std::shared_ptr<ManagedObject> makeObject(std::size_t entityIndex) const;

private:
    std::string name_;
    int version_ = 1;
    std::vector<Entity> entities_;
    std::vector<std::size_t> insertOrder_;
    std::vector<FetchTemplate> templates_;
    std::vector<Factory> factories_;
};

}  // namespace store
