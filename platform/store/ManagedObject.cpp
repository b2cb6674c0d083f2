/*
 * Reads and writes a managed object's attribute values and relationships, and loads related
 * objects from its context only when they are first asked for. Every write goes through
 * coerceToAttribute, so a value is stored only in its attribute's declared type. The first change
 * to a clean object calls willChange, which snapshots its values and to-one keys and registers it
 * with the context as updated. To-one slots hold a stored key until they are resolved into an
 * object, and to-many sets are filled from the context on first read. Each to-many edit is made by
 * setting the member's inverse to-one link, which then patches any loaded inverse set through
 * attachInverse.
 */
#include "platform/store/ManagedObject.h"

#include <algorithm>

#include "platform/store/ManagedObjectContext.h"

namespace store {

namespace {
// One shared null value, returned by reference for unknown keys, out-of-range indexes and objects
// without an entity.
const foundation::Value& nullValue() {
    static const foundation::Value v;
    return v;
}
}  // namespace

// Null passes for every type, and a value of the matching kind passes unchanged. For Number, a
// bool becomes 1 or 0 and a real is truncated toward zero (2.9 gives 2, -2.9 gives -2). Real takes
// any number as a double, and Date takes a number as the date's value. Any other pairing gives
// nullopt, which the setters treat as a rejected write.
std::optional<foundation::Value> coerceToAttribute(AttributeType type, foundation::Value v) {
    if (v.isNull()) return v;
    switch (type) {
    case AttributeType::String:
        if (v.isString()) return v;
        return std::nullopt;
    case AttributeType::Number:
        if (v.isInteger()) return v;
        if (v.isBool()) return foundation::Value(v.boolValue() ? 1 : 0);
        if (v.isReal()) return foundation::Value(static_cast<long long>(v.doubleValue()));
        return std::nullopt;
    case AttributeType::Real:
        if (v.isReal()) return v;
        if (v.isNumber()) return foundation::Value(v.doubleValue());
        return std::nullopt;
    case AttributeType::Date:
        if (v.isDate()) return v;
        if (v.isNumber()) return foundation::Value(foundation::Date{v.doubleValue()});
        return std::nullopt;
    case AttributeType::Data:
        if (v.isBytes()) return v;
        return std::nullopt;
    }
    // Reached only when type holds a value outside the enum's named cases.
    return std::nullopt;
}

const foundation::Value& ManagedObject::value(std::string_view key) const {
    if (!entity_) return nullValue();
    int i = entity_->attributeIndex(key);
    return i < 0 ? nullValue() : values_[static_cast<std::size_t>(i)];
}

const foundation::Value& ManagedObject::valueAt(std::size_t i) const {
    return i < values_.size() ? values_[i] : nullValue();
}

bool ManagedObject::setValue(std::string_view key, foundation::Value v) {
    if (!entity_) return false;
    int i = entity_->attributeIndex(key);
    if (i < 0) return false;
    return setValueAt(static_cast<std::size_t>(i), std::move(v));
}

bool ManagedObject::setValueAt(std::size_t i, foundation::Value v) {
    if (!entity_ || i >= values_.size()) return false;
    auto c = coerceToAttribute(entity_->attributes()[i].type, std::move(v));
    if (!c) return false;
    // An equal value is a no-op for an object that is not newly inserted, so it neither snapshots
    // nor marks the object updated.
    if (state_ != State::Inserted && values_[i] == *c) return true;
    willChange();
    values_[i] = std::move(*c);
    return true;
}

std::optional<foundation::Date> ManagedObject::dateValue(std::string_view key) const {
    const auto& v = value(key);
    if (!v.isDate()) return std::nullopt;
    return v.date();
}

// Unlike value(), this returns a copy. It also answers a to-one relationship name with the related
// object, loading it if needed. To-many names and unknown keys give null.
foundation::Value ManagedObject::valueForKey(std::string_view key) const {
    if (!entity_) return foundation::Value();
    int i = entity_->attributeIndex(key);
    if (i >= 0) return values_[static_cast<std::size_t>(i)];
    int r = entity_->relationshipIndex(key);
    if (r >= 0 && !entity_->relationships()[r].toMany) {
        if (auto t = resolveToOne(static_cast<std::size_t>(r))) return foundation::Value(t);
    }
    return foundation::Value();
}

void ManagedObject::willChange() {
    // Only the first change to a clean object is recorded. Later changes, and objects in any other
    // state, keep their existing snapshot or none, and an object whose context is gone is not
    // tracked.
    if (state_ != State::Clean) return;
    auto ctx = context_.lock();
    if (!ctx) return;
    hasSnapshot_ = true;
    snapshotValues_ = values_;
    snapshotLinks_.clear();
    // An unresolved link snapshots its stored key directly. A resolved slot gets -1 here, and the
    // loop below replaces it.
    for (const auto& s : toOne_) snapshotLinks_.push_back(s.resolved ? -1 : s.pk);
    // A resolved link's stored key is only known through its object.
    for (std::size_t i = 0; i < toOne_.size(); ++i) {
        if (toOne_[i].resolved) {
            auto o = toOne_[i].object.lock();
            // A target that has since been released is recorded as no link (0).
            snapshotLinks_[i] = o ? o->pk_ : 0;
        }
    }
    ctx->markUpdated(*this);
}

// A stored key of 0 means no link. Otherwise the object is loaded through the context once and the
// result, even null, is cached as a weak reference, so a later call returns null if nothing else
// holds the object. Nothing is cached while the context is gone.
ManagedObject::Ptr ManagedObject::resolveToOne(std::size_t i) const {
    auto& slot = toOne_[i];
    if (slot.resolved) return slot.object.lock();
    if (slot.pk == 0) return nullptr;
    auto ctx = context_.lock();
    if (!ctx) return nullptr;
    auto o = ctx->loadObject(entity_->relationships()[i].destinationIndex, slot.pk);
    slot.object = o;
    slot.resolved = true;
    return o;
}

ManagedObject::Ptr ManagedObject::toOne(std::string_view key) const {
    if (!entity_) return nullptr;
    int r = entity_->relationshipIndex(key);
    if (r < 0 || entity_->relationships()[r].toMany) return nullptr;
    return resolveToOne(static_cast<std::size_t>(r));
}

bool ManagedObject::setToOne(std::string_view key, const Ptr& target) {
    if (!entity_) return false;
    int r = entity_->relationshipIndex(key);
    if (r < 0 || entity_->relationships()[r].toMany) return false;
    return setToOneAt(static_cast<std::size_t>(r), target);
}

// Expects an entity and an index within the relationships; the callers above check both. A target
// of another entity or another context, or one that is deleted or gone, is rejected. Setting the
// current target again returns true without marking a change.
bool ManagedObject::setToOneAt(std::size_t i, const Ptr& target) {
    const Relationship& rel = entity_->relationships()[i];
    if (target) {
        if (!target->entity_ || target->entity_->index() != rel.destinationIndex) return false;
        if (target->contextRaw_ != contextRaw_) return false;
        if (target->state_ == State::Deleted || target->state_ == State::Gone) return false;
    }
    // The old target is resolved first, which may load it, so that its inverse set can be patched
    // below.
    Ptr old = resolveToOne(i);
    if (old == target) return true;
    willChange();
    auto& slot = toOne_[i];
    slot.object = target;
    slot.pk = target ? target->pk_ : 0;
    slot.resolved = true;
    if (!rel.inverse.empty()) {
        if (old) old->attachInverse(rel.inverseIndex, this, false);
        if (target) target->attachInverse(rel.inverseIndex, this, true);
    }
    return true;
}

void ManagedObject::attachInverse(std::size_t relIndex, ManagedObject* member, bool add) {
    auto& slot = toMany_[relIndex];
    if (!slot.loaded) return;  // loading later merges the pending link
    if (add) {
        slot.members.push_back(member->weak_from_this());
    } else {
        auto it = std::find_if(slot.members.begin(), slot.members.end(),
                               [&](const std::weak_ptr<ManagedObject>& w) { return w.lock().get() == member; });
        if (it != slot.members.end()) slot.members.erase(it);
    }
}

// On first read, the cached set is replaced by what the context loads. After that, only the cached
// weak members are used, and any that are released, deleted or gone are skipped.
std::vector<ManagedObject::Ptr> ManagedObject::membersOf(std::size_t relIndex) const {
    auto& slot = toMany_[relIndex];
    if (!slot.loaded) {
        slot.members.clear();
        if (auto ctx = context_.lock()) {
            for (auto& m : ctx->loadMembers(*this, relIndex)) slot.members.push_back(m);
        }
        slot.loaded = true;
    }
    std::vector<Ptr> out;
    out.reserve(slot.members.size());
    for (const auto& w : slot.members) {
        auto m = w.lock();
        if (m && m->state_ != State::Deleted && m->state_ != State::Gone) out.push_back(std::move(m));
    }
    return out;
}

std::vector<ManagedObject::Ptr> ManagedObject::toMany(std::string_view key) const {
    if (!entity_) return {};
    int r = entity_->relationshipIndex(key);
    if (r < 0 || !entity_->relationships()[r].toMany) return {};
    return membersOf(static_cast<std::size_t>(r));
}

bool ManagedObject::addToMany(std::string_view key, const Ptr& member) {
    if (!entity_ || !member) return false;
    int r = entity_->relationshipIndex(key);
    if (r < 0 || !entity_->relationships()[r].toMany) return false;
    const auto& rel = entity_->relationships()[r];
    if (!member->entity_ || member->entity_->index() != rel.destinationIndex) return false;
    if (state_ == State::Deleted || state_ == State::Gone) return false;
    // The link is stored on the member's side. setToOneAt then adds the member to this object's
    // set if that set is loaded, and removes it from its previous owner's set.
    return member->setToOneAt(rel.inverseIndex, const_cast<ManagedObject*>(this)->shared_from_this());
}

bool ManagedObject::removeFromMany(std::string_view key, const Ptr& member) {
    if (!entity_ || !member) return false;
    int r = entity_->relationshipIndex(key);
    if (r < 0 || !entity_->relationships()[r].toMany) return false;
    const auto& rel = entity_->relationships()[r];
    if (!member->entity_ || member->entity_->index() != rel.destinationIndex) return false;
    // Only a member that currently points at this object can be removed. Any other member returns
    // false with no change.
    if (member->resolveToOne(rel.inverseIndex).get() != this) return false;
    return member->setToOneAt(rel.inverseIndex, nullptr);
}

void ManagedObject::removeAllFromMany(std::string_view key) {
    if (!entity_) return;
    int r = entity_->relationshipIndex(key);
    if (r < 0 || !entity_->relationships()[r].toMany) return;
    const auto& rel = entity_->relationships()[r];
    // Members are read before the set is cleared, which loads them from the context if needed.
    auto members = membersOf(static_cast<std::size_t>(r));
    // Emptied first, so that each member's unlink finds nothing to search.
    toMany_[static_cast<std::size_t>(r)] = ToManySlot{true, {}};
    for (auto& m : members) m->setToOneAt(rel.inverseIndex, nullptr);
}

}  // namespace store
