#pragma once
// One object of the store: the values of its entity's attributes and its links to other
// objects, registered in exactly one context. Entity classes derive from it and add typed
// accessors and computed keys (valueForKey). An object stays readable after it was deleted,
// here or through another context: its values stay in memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/store/Model.h"

namespace store {

class ManagedObjectContext;

class ManagedObject : public foundation::Object, public std::enable_shared_from_this<ManagedObject> {
public:
    using Ptr = std::shared_ptr<ManagedObject>;

    ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const Entity& entity() const { return *entity_; }
    const std::string& entityName() const { return entity_->name(); }
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const { return context_.lock(); }
    // The row's key once the object has been saved; 0 before.
    std::int64_t objectID() const { return pk_; }

    bool isInserted() const { return state_ == State::Inserted; }
    bool isUpdated() const { return state_ == State::Updated; }
    bool isDeleted() const { return state_ == State::Deleted; }
    // Deleted and saved, deleted through another context, or dropped by a rollback.
    bool isGone() const { return state_ == State::Gone; }

    // Stored attributes. Unknown keys read null and are not written; a value of another
    // type is converted to the attribute's type when it can be (bool to number, number to
    // date), else the write is refused.
    const foundation::Value& value(std::string_view key) const;
    bool setValue(std::string_view key, foundation::Value value);
    const foundation::Value& valueAt(std::size_t attributeIndex) const;
    bool setValueAt(std::size_t attributeIndex, foundation::Value value);

    // Attributes, to-one links (as objects) and the computed keys of the entity class.
    virtual foundation::Value valueForKey(std::string_view key) const;

    Ptr toOne(std::string_view key) const;
    bool setToOne(std::string_view key, const Ptr& target);
    // The members of a to-many link, in the order they were first stored or added.
    std::vector<Ptr> toMany(std::string_view key) const;
    bool addToMany(std::string_view key, const Ptr& member);
    bool removeFromMany(std::string_view key, const Ptr& member);
    // Detaches every member (their to-one link becomes empty); they are not deleted.
    void removeAllFromMany(std::string_view key);

protected:
    // Typed reads for entity classes; null reads as the empty value.
    std::string stringValue(std::string_view key) const { return value(key).str(); }
    std::int64_t numberValue(std::string_view key) const { return value(key).intValue(); }
    std::optional<foundation::Date> dateValue(std::string_view key) const;
    foundation::Bytes dataValue(std::string_view key) const { return value(key).bytes(); }

private:
    friend class ManagedObjectContext;
    enum class State { Detached, Clean, Inserted, Updated, Deleted, Gone };

    struct ToOneSlot {
        std::int64_t pk = 0;             // the stored key of the destination (0: none or unsaved)
        std::weak_ptr<ManagedObject> object;
        bool resolved = false;           // object is meaningful (else look pk up)
    };
    struct ToManySlot {
        bool loaded = false;
        std::vector<std::weak_ptr<ManagedObject>> members;
    };

    void willChange();
    void attachInverse(std::size_t relIndex, ManagedObject* member, bool add);
    std::vector<Ptr> membersOf(std::size_t relIndex) const;
    Ptr resolveToOne(std::size_t relIndex) const;
    bool setToOneAt(std::size_t relIndex, const Ptr& target);

    const Entity* entity_ = nullptr;
    std::weak_ptr<ManagedObjectContext> context_;
    ManagedObjectContext* contextRaw_ = nullptr;
    std::int64_t pk_ = 0;
    State state_ = State::Detached;
    std::vector<foundation::Value> values_;
    mutable std::vector<ToOneSlot> toOne_;
    mutable std::vector<ToManySlot> toMany_;
    // The stored state, taken before the first change after a save (for rollback).
    bool hasSnapshot_ = false;
    std::vector<foundation::Value> snapshotValues_;
    std::vector<std::int64_t> snapshotLinks_;
};

// Converts a value to an attribute's type; nullopt when it cannot be stored there.
std::optional<foundation::Value> coerceToAttribute(AttributeType type, foundation::Value v);

}  // namespace store
