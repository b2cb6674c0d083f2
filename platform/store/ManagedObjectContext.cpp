/*
 * Keeps the store's objects in memory for one thread: each entity has a map from stored key to its
 * registered object, and the lists inserted_, updated_ and deleted_ hold the changes not saved
 * yet. Fetches and link loads run SQL through the coordinator and turn each row into an object
 * through objectForRow, which reuses a registered object and refreshes it only when it has no
 * pending change. Their results then merge in unsaved objects that match and are sorted again.
 * deleteRecursive applies the delete rules. save deletes orphans, writes every change in one
 * transaction, settles object states and then reports to the observing controllers; rollback
 * restores the snapshots.
 */
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>
#include <cstdlib>

#include <sqlite3.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/Threading.h"

namespace store {

// Logs and aborts the process when not called on the main run loop's thread; every entry point
// that calls it therefore touches contexts and objects from that thread only.
void assertMainThread(const char* where) {
    if (!foundation::RunLoop::main().isMainThread()) {
        foundation::logf("store: %s called off the main thread", where);
        std::abort();
    }
}

namespace {

// Binds by the value's own type. Text and bytes use SQLITE_STATIC, so SQLite does not copy them
// and the bound Value must stay alive and unchanged until the statement has been stepped.
void bindValue(sqlite3_stmt* s, int i, const foundation::Value& v) {
    using T = foundation::Value::Type;
    switch (v.type()) {
    case T::Null: sqlite3_bind_null(s, i); break;
    case T::Bool:
    case T::Integer: sqlite3_bind_int64(s, i, v.intValue()); break;
    case T::Real: sqlite3_bind_double(s, i, v.doubleValue()); break;
    case T::Text: sqlite3_bind_text(s, i, v.str().data(), static_cast<int>(v.str().size()), SQLITE_STATIC); break;
    case T::Date: sqlite3_bind_double(s, i, v.date().secondsSince1970); break;
    case T::Bytes:
        // A zero-length blob keeps empty data distinct from null; sqlite3_bind_blob with a null
        // data pointer would bind NULL.
        if (v.bytes().empty())
            sqlite3_bind_zeroblob(s, i, 0);
        else
            sqlite3_bind_blob(s, i, v.bytes().data(), static_cast<int>(v.bytes().size()), SQLITE_STATIC);
        break;
    // A linked object binds its stored key, which is 0 for an object not saved yet; a value
    // holding no ManagedObject binds NULL.
    case T::Object: {
        auto o = v.objectAs<ManagedObject>();
        if (o) sqlite3_bind_int64(s, i, o->objectID());
        else sqlite3_bind_null(s, i);
        break;
    }
    default: sqlite3_bind_null(s, i); break;
    }
}

// Converts by the attribute's declared type, not by the column's storage class; SQL NULL reads as
// a null Value for every type.
foundation::Value readColumn(sqlite3_stmt* s, int col, AttributeType type) {
    int t = sqlite3_column_type(s, col);
    if (t == SQLITE_NULL) return foundation::Value();
    switch (type) {
    case AttributeType::String: {
        // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count
        // describes the converted text; the explicit length keeps embedded zero bytes.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        return foundation::Value(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col))));
    }
    case AttributeType::Number: return foundation::Value(static_cast<long long>(sqlite3_column_int64(s, col)));
    case AttributeType::Real: return foundation::Value(sqlite3_column_double(s, col));
    // Dates are stored as seconds since 1970 in a double, the same form bindValue writes.
    case AttributeType::Date: return foundation::Value(foundation::Date{sqlite3_column_double(s, col)});
    case AttributeType::Data: {
        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, col));
        // A zero-length blob yields an empty Bytes, since the range p to p + 0 holds nothing.
        int n = sqlite3_column_bytes(s, col);
        return foundation::Value(foundation::Bytes(p, p + n));
    }
    }
    // Attribute types without a case above read as null.
    return foundation::Value();
}

using Row = ManagedObjectContext::StoredRows::Row;

// Expects the layout of selectColumns: column 0 is Z_PK, then one column per attribute in entity
// order, then one per to-one link in toOneRelationships order. With 3 attributes and 2 links,
// attributes come from columns 1 to 3 and links from 4 and 5; a NULL link reads as 0, meaning no
// destination.
Row readRow(sqlite3_stmt* s, const Entity& e, const PersistentStoreCoordinator::EntitySql& sql) {
    Row r;
    r.pk = sqlite3_column_int64(s, 0);
    r.values.reserve(e.attributes().size());
    int col = 1;
    for (const auto& a : e.attributes()) r.values.push_back(readColumn(s, col++, a.type));
    r.links.reserve(sql.toOneRelationships.size());
    for (std::size_t k = 0; k < sql.toOneRelationships.size(); ++k) r.links.push_back(sqlite3_column_int64(s, col++));
    return r;
}

}  // namespace

// Objects hold weak_from_this() of their context, so a context must be owned by a shared_ptr;
// create builds it that way and returns null without a coordinator.
std::shared_ptr<ManagedObjectContext> ManagedObjectContext::create(std::shared_ptr<PersistentStoreCoordinator> coordinator) {
    if (!coordinator) return nullptr;
    return std::shared_ptr<ManagedObjectContext>(new ManagedObjectContext(std::move(coordinator)));
}

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {
    // One map per entity, indexed like model().entities(), from stored key to the registered
    // object.
    registered_.resize(model().entities().size());
}

ManagedObjectContext::~ManagedObjectContext() = default;

ManagedObjectContext::Ptr ManagedObjectContext::insertNewObject(const std::string& entityName) {
    assertMainThread("insertNewObject");
    const Entity* e = model().entity(entityName);
    if (!e) return nullptr;
    // makeObject builds the entity's class for that index; the object keeps key 0 and is not
    // registered until a save assigns its row.
    Ptr o = model().makeObject(e->index());
    o->entity_ = e;
    o->context_ = weak_from_this();
    o->contextRaw_ = this;
    o->state_ = ManagedObject::State::Inserted;
    o->values_.resize(e->attributes().size());
    o->toOne_.resize(e->relationships().size());
    o->toMany_.resize(e->relationships().size());
    // A new object has no stored members, so its to-many lists count as loaded and nothing is read
    // for them.
    for (auto& s : o->toMany_) s.loaded = true;
    inserted_.push_back(o);
    return o;
}

// Only a Clean object moves to Updated and joins updated_; for inserted, updated or deleted
// objects nothing changes, so no object is listed twice.
void ManagedObjectContext::markUpdated(ManagedObject& object) {
    if (object.state_ != ManagedObject::State::Clean) return;
    object.state_ = ManagedObject::State::Updated;
    updated_.push_back(object.shared_from_this());
}

// The single path from a stored row to an object. A registered object is returned as it is; when
// it is Clean, the row's values and links replace its own and it lands in refreshed if anything
// differed. An object with pending changes keeps its in-memory state. An unknown key creates a
// Clean object and registers it.
ManagedObjectContext::Ptr ManagedObjectContext::objectForRow(std::size_t ei, std::int64_t pk,
                                                             std::vector<foundation::Value>&& values,
                                                             std::vector<std::int64_t>&& links,
                                                             std::vector<ManagedObject*>* refreshed) {
    const Entity& e = model().entities()[ei];
    const auto& sql = coordinator_->entitySql(ei);
    auto& map = registered_[ei];
    auto it = map.find(pk);
    if (it != map.end()) {
        ManagedObject& o = *it->second;
        if (o.state_ == ManagedObject::State::Clean) {
            // Fetched again: take the stored state (another context may have saved it).
            bool changed = o.values_ != values;
            for (std::size_t k = 0; k < sql.toOneRelationships.size(); ++k) {
                auto& slot = o.toOne_[sql.toOneRelationships[k]];
                // A resolved slot's current key is its live target's key (0 if the target is gone
                // or unsaved); an unresolved slot's is its stored key. A slot resolved to an
                // object with key 7 against a row link of 9 counts as a change and is reset to an
                // unresolved key 9.
                std::int64_t current = slot.resolved ? (slot.object.lock() ? slot.object.lock()->pk_ : 0) : slot.pk;
                if (current != links[k]) {
                    changed = true;
                    slot = ManagedObject::ToOneSlot{links[k], {}, false};
                }
            }
            if (changed) {
                o.values_ = std::move(values);
                if (refreshed) refreshed->push_back(&o);
            }
            // To-many lists are not part of the row, so on every refetch they are marked for
            // reloading, whether or not the row changed.
            for (auto& s : o.toMany_) s.loaded = false;
        }
        return it->second;
    }
    Ptr o = model().makeObject(ei);
    o->entity_ = &e;
    o->context_ = weak_from_this();
    o->contextRaw_ = this;
    o->state_ = ManagedObject::State::Clean;
    o->pk_ = pk;
    o->values_ = std::move(values);
    o->toOne_.resize(e.relationships().size());
    o->toMany_.resize(e.relationships().size());
    // A new object's to-one slots hold the stored keys unresolved; its to-many slots start
    // unloaded.
    for (std::size_t k = 0; k < sql.toOneRelationships.size(); ++k) o->toOne_[sql.toOneRelationships[k]].pk = links[k];
    map.emplace(pk, o);
    return o;
}

// Looks in the registry first, then reads the single row through a cached statement. A failed
// statement or a missing row yields null and the error is dropped.
ManagedObjectContext::Ptr ManagedObjectContext::loadObject(std::size_t ei, std::int64_t pk) {
    auto it = registered_[ei].find(pk);
    if (it != registered_[ei].end()) return it->second;
    const auto& sql = coordinator_->entitySql(ei);
    Error err;
    sqlite3_stmt* s = coordinator_->statement(sql.selectByPk, &err);
    if (!s) return nullptr;
    sqlite3_bind_int64(s, 1, pk);
    if (sqlite3_step(s) != SQLITE_ROW) {
        sqlite3_reset(s);
        return nullptr;
    }
    Row r = readRow(s, model().entities()[ei], sql);
    // The statement is reset once the row is copied into r, leaving the cached statement ready for
    // its next use.
    sqlite3_reset(s);
    return objectForRow(ei, r.pk, std::move(r.values), std::move(r.links), nullptr);
}

// Returns null for an unknown entity, a key of 0 or below (0 marks an unsaved object), a missing
// row, and an object deleted here or gone.
ManagedObjectContext::Ptr ManagedObjectContext::existingObject(const std::string& entityName, std::int64_t objectID) {
    assertMainThread("existingObject");
    const Entity* e = model().entity(entityName);
    if (!e || objectID <= 0) return nullptr;
    auto o = loadObject(e->index(), objectID);
    if (o && (o->isDeleted() || o->isGone())) return nullptr;
    return o;
}

// Works on the coordinator alone: it neither calls assertMainThread nor touches a context, and
// reads through its own read-only connection, closed on every path. Members come ordered by the
// sort key, ties by Z_PK; objectsForRows turns the rows into objects. The link, then the sort key,
// then the open store are checked before any I/O.
std::optional<ManagedObjectContext::StoredRows> ManagedObjectContext::readMemberRows(
    const PersistentStoreCoordinator& coordinator, const std::string& entityName, std::int64_t objectID,
    const std::string& relationship, const std::string& sortKey, Error* error) {
    const Model& model = *coordinator.managedObjectModel();
    const Entity* owner = model.entity(entityName);
    const int r = owner ? owner->relationshipIndex(relationship) : -1;
    if (r < 0 || !owner->relationships()[r].toMany) {
        if (error) *error = Error{ErrorCode::InvalidRequest, "unknown to-many link", entityName + "." + relationship};
        return std::nullopt;
    }
    const Relationship& rel = owner->relationships()[r];
    const Entity& dest = model.entities()[rel.destinationIndex];
    if (dest.attributeIndex(sortKey) < 0) {
        if (error) *error = Error{ErrorCode::InvalidRequest, "unknown sort key", dest.name() + "." + sortKey};
        return std::nullopt;
    }
    if (!coordinator.isOpen()) {
        if (error) *error = Error{ErrorCode::StoreNotOpen, "store not open", coordinator.path()};
        return std::nullopt;
    }
    sqlite3* db = nullptr;
    // Reports SQLite's message once a connection exists, else the store path, and closes the
    // connection; sqlite3_open_v2 can hand back a handle even when it fails.
    auto fail = [&](const char* what) {
        if (error) *error = Error{ErrorCode::Database, what, db ? sqlite3_errmsg(db) : coordinator.path()};
        if (db) sqlite3_close(db);
        return std::nullopt;
    };
    if (sqlite3_open_v2(coordinator.path().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return fail("cannot open the store for reading");
    // Waits up to 5000 ms for another connection's lock before a read fails as busy.
    sqlite3_busy_timeout(db, 5000);
    const auto& sql = coordinator.entitySql(rel.destinationIndex);
    // Selects the destination rows whose inverse to-one column holds the owner's key; the sort key
    // was checked against the destination's attributes above.
    const std::string q = "SELECT " + sql.selectColumns + " FROM " + sql.table + " WHERE \"" +
                          dest.relationships()[rel.inverseIndex].name + "\" = ?1 ORDER BY \"" + sortKey + "\", \"Z_PK\"";
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, q.c_str(), -1, &s, nullptr) != SQLITE_OK) return fail("cannot read the store");
    sqlite3_bind_int64(s, 1, objectID);
    StoredRows out;
    out.entityIndex = rel.destinationIndex;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) out.rows.push_back(readRow(s, dest, sql));
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) return fail("reading the store failed");
    sqlite3_close(db);
    return out;
}

// Turns rows [from, to) into objects, with to clamped to the row count; values and links are moved
// out, so the rows in that range are left emptied.
std::vector<ManagedObjectContext::Ptr> ManagedObjectContext::objectsForRows(StoredRows& rows, std::size_t from,
                                                                            std::size_t to) {
    assertMainThread("objectsForRows");
    std::vector<Ptr> out;
    to = std::min(to, rows.rows.size());
    // An entity index outside the registry yields an empty result.
    if (rows.entityIndex >= registered_.size()) return out;
    for (std::size_t i = from; i < to; ++i) {
        Row& r = rows.rows[i];
        Ptr o = objectForRow(rows.entityIndex, r.pk, std::move(r.values), std::move(r.links), nullptr);
        // Objects deleted here or gone are skipped, so a slice can return fewer than to - from
        // objects.
        if (o->state_ == ManagedObject::State::Deleted || o->state_ == ManagedObject::State::Gone) continue;
        out.push_back(std::move(o));
    }
    return out;
}

// Stored members come first, ordered by Z_PK: a member is kept when it is Clean or its in-memory
// link still points at the owner, so an updated member moved elsewhere drops out. Inserted and
// updated objects whose link points at the owner follow. For an unsaved owner or a closed store
// only the in-memory part runs.
std::vector<ManagedObjectContext::Ptr> ManagedObjectContext::loadMembers(const ManagedObject& owner, std::size_t relIndex) {
    const Relationship& rel = owner.entity().relationships()[relIndex];
    const std::size_t di = rel.destinationIndex;
    const Entity& dest = model().entities()[di];
    const std::size_t inv = rel.inverseIndex;
    std::vector<Ptr> out;
    if (owner.pk_ != 0 && coordinator_->isOpen()) {
        const auto& sql = coordinator_->entitySql(di);
        std::string q = "SELECT " + sql.selectColumns + " FROM " + sql.table + " WHERE \"" + dest.relationships()[inv].name +
                        "\" = ?1 ORDER BY \"Z_PK\"";
        Error err;
        if (sqlite3_stmt* s = coordinator_->statement(q, &err)) {
            sqlite3_bind_int64(s, 1, owner.pk_);
            std::vector<Row> rows;
            while (sqlite3_step(s) == SQLITE_ROW) rows.push_back(readRow(s, dest, sql));
            sqlite3_reset(s);
            for (auto& r : rows) {
                Ptr o = objectForRow(di, r.pk, std::move(r.values), std::move(r.links), nullptr);
                if (o->state_ == ManagedObject::State::Clean || o->resolveToOne(inv).get() == &owner) out.push_back(o);
            }
        } else {
            // A statement failure is logged, not returned; the result then holds only unsaved
            // links.
            foundation::logLine("store: cannot load " + owner.entityName() + "." + rel.name + ": " + err.description());
        }
    }
    // Links made or changed here and not saved yet.
    std::unordered_set<const ManagedObject*> listed;
    // Only updated objects can already be in out, so the set is built just when there are some.
    if (!updated_.empty())
        for (const auto& o : out) listed.insert(o.get());
    auto consider = [&](const Ptr& o) {
        if (o->entity_->index() != di || o->state_ == ManagedObject::State::Gone) return;
        // A stored object already listed from its row is not added twice; inserted objects have
        // key 0 and pass. An updated member with key 5 still pointing at the owner came from the
        // database and is skipped here.
        if (o->pk_ != 0 && listed.count(o.get())) return;
        if (o->resolveToOne(inv).get() == &owner) out.push_back(o);
    };
    for (const auto& o : inserted_) consider(o);
    for (const auto& o : updated_) consider(o);
    return out;
}

// Builds the request from a named model template with the given variables; a failure to build
// returns an empty result with error set by the model.
std::vector<ManagedObjectContext::Ptr> ManagedObjectContext::fetchTemplate(const std::string& name,
                                                                           const foundation::Value& vars, Error* error) {
    auto request = model().fetchRequestFromTemplate(name, vars, error);
    if (!request) return {};
    return executeFetchRequest(*request, error);
}

// Runs on the main thread only and asks for no list of refreshed objects.
std::vector<ManagedObjectContext::Ptr> ManagedObjectContext::executeFetchRequest(const FetchRequest& request, Error* error) {
    assertMainThread("executeFetchRequest");
    return fetchInternal(request, error, nullptr);
}

// Entity and sort keys are checked before the store state. All rows are read and the statement
// reset before objects are made; the result then merges unsaved changes, is sorted again when
// needed, and is cut to fetchLimit. refreshed collects Clean objects whose stored state changed.
std::vector<ManagedObjectContext::Ptr> ManagedObjectContext::fetchInternal(const FetchRequest& request, Error* error,
                                                                           std::vector<ManagedObject*>* refreshed) {
    const Entity* e = model().entity(request.entityName);
    if (!e) {
        if (error) *error = Error{ErrorCode::InvalidRequest, "unknown entity", request.entityName};
        return {};
    }
    std::vector<int> sortColumns;
    for (const auto& sd : request.sortDescriptors) {
        int a = e->attributeIndex(sd.key);
        if (a < 0) {
            if (error) *error = Error{ErrorCode::InvalidRequest, "unknown sort key", e->name() + "." + sd.key};
            return {};
        }
        sortColumns.push_back(a);
    }
    if (!coordinator_->isOpen()) {
        if (error) *error = Error{ErrorCode::StoreNotOpen, "store not open", coordinator_->path()};
        return {};
    }
    const auto& sql = coordinator_->entitySql(e->index());
    std::string q = "SELECT " + sql.selectColumns + " FROM " + sql.table + " WHERE ";
    std::vector<foundation::Value> binds;
    std::string perr;
    // toSql appends the WHERE clause to q and pushes its values to binds in placeholder order;
    // they are bound from index 1 below.
    if (!request.predicate.toSql(*e, q, binds, &perr)) {
        if (error) *error = Error{ErrorCode::InvalidRequest, "bad predicate", perr};
        return {};
    }
    q += " ORDER BY ";
    // Sorting by name ascending and age descending gives ORDER BY "name" ASC, "age" DESC, "Z_PK",
    // so rows with equal keys come in key order.
    for (const auto& sd : request.sortDescriptors) q += "\"" + sd.key + "\"" + (sd.ascending ? " ASC, " : " DESC, ");
    q += "\"Z_PK\"";

    Error err;
    sqlite3_stmt* s = coordinator_->statement(q, &err);
    if (!s) {
        if (error) *error = err;
        return {};
    }
    for (std::size_t i = 0; i < binds.size(); ++i) bindValue(s, static_cast<int>(i + 1), binds[i]);
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) rows.push_back(readRow(s, *e, sql));
    // Any step result other than SQLITE_DONE is a failure; the statement is reset before
    // returning.
    if (rc != SQLITE_DONE) {
        if (error) *error = coordinator_->databaseError("fetch failed");
        sqlite3_reset(s);
        return {};
    }
    sqlite3_reset(s);

    std::vector<Ptr> out;
    out.reserve(rows.size());
    // Set when the result holds in-memory state the database ordering does not reflect; only then
    // is it sorted again.
    bool pending = false;
    for (auto& r : rows) {
        Ptr o = objectForRow(e->index(), r.pk, std::move(r.values), std::move(r.links), refreshed);
        using S = ManagedObject::State;
        if (o->state_ == S::Deleted || o->state_ == S::Gone) continue;
        // An updated object's row shows its stored values, so it is kept only when its in-memory
        // values still match the predicate.
        if (o->state_ == S::Updated) {
            pending = true;
            if (!request.predicate.matches(*o)) continue;
        }
        out.push_back(std::move(o));
    }
    // An updated object that now matches but whose row did not is not in listed, so consider adds
    // it; one already listed is not added twice.
    std::unordered_set<const ManagedObject*> listed;
    if (!updated_.empty())
        for (const auto& o : out) listed.insert(o.get());
    auto consider = [&](const Ptr& o) {
        if (o->entity_ != e || o->state_ == ManagedObject::State::Gone) return;
        if (o->pk_ != 0 && listed.count(o.get())) return;
        if (!request.predicate.matches(*o)) return;
        pending = true;
        out.push_back(o);
    };
    for (const auto& o : inserted_) consider(o);
    for (const auto& o : updated_) consider(o);
    // stable_sort on in-memory values keeps the database order among equal keys. Without sort
    // descriptors, unsaved objects simply follow the stored ones.
    if (pending && !sortColumns.empty()) {
        std::stable_sort(out.begin(), out.end(), [&](const Ptr& a, const Ptr& b) {
            for (std::size_t k = 0; k < sortColumns.size(); ++k) {
                // Descriptors apply in order; the first key that differs decides, and a descending
                // key flips the comparison.
                int c = compareValues(a->values_[sortColumns[k]], b->values_[sortColumns[k]]);
                if (c != 0) return request.sortDescriptors[k].ascending ? c < 0 : c > 0;
            }
            return false;
        });
    }
    // The limit applies after merging and sorting, so unsaved objects count toward it; a limit of
    // 0 keeps all.
    if (request.fetchLimit && out.size() > request.fetchLimit) out.resize(request.fetchLimit);
    return out;
}

// Null objects, objects of another context, and objects already deleted, gone or detached are
// ignored.
void ManagedObjectContext::deleteObject(const Ptr& object) {
    assertMainThread("deleteObject");
    if (!object || object->contextRaw_ != this) return;
    using S = ManagedObject::State;
    if (object->state_ == S::Deleted || object->state_ == S::Gone || object->state_ == S::Detached) return;
    deleteRecursive(object);
}

// The Deleted or Gone check ends recursion through link cycles. A Clean object is snapshotted
// first; stored objects move from updated_ to deleted_, while an object that was only inserted
// never enters deleted_ and so never reaches the database.
void ManagedObjectContext::deleteRecursive(const Ptr& o) {
    using S = ManagedObject::State;
    if (o->state_ == S::Deleted || o->state_ == S::Gone) return;
    const bool wasInserted = o->state_ == S::Inserted;
    if (o->state_ == S::Clean) {
        o->willChange();  // takes the snapshot for rollback; lists it as updated
    }
    if (!wasInserted) {
        updated_.erase(std::remove(updated_.begin(), updated_.end(), o), updated_.end());
        deleted_.push_back(o);
    }
    // The rules see the links as they were; members are changed through their own links.
    const auto& rels = o->entity().relationships();
    // Indexed by relationship; only members[i] or targets[i] is filled, by the link's kind.
    std::vector<std::vector<Ptr>> members(rels.size());
    std::vector<Ptr> targets(rels.size());
    for (std::size_t i = 0; i < rels.size(); ++i) {
        if (rels[i].toMany) members[i] = o->membersOf(i);
        else targets[i] = o->resolveToOne(i);
    }
    // Marked before following the rules, so a cascade leading back to o stops at the check above.
    o->state_ = S::Deleted;
    for (std::size_t i = 0; i < rels.size(); ++i) {
        const Relationship& r = rels[i];
        if (r.toMany) {
            for (auto& m : members[i]) {
                // Cascade deletes each member. Nullify clears the member's inverse link only while
                // it still points at o, after willChange keeps the old link for rollback; the
                // cleared slot is resolved and empty, not a key to look up. Other rules leave
                // members as they are.
                if (r.deleteRule == DeleteRule::Cascade) {
                    deleteRecursive(m);
                } else if (r.deleteRule == DeleteRule::Nullify) {
                    auto& slot = m->toOne_[r.inverseIndex];
                    if (m->resolveToOne(r.inverseIndex) == o) {
                        m->willChange();
                        slot = ManagedObject::ToOneSlot{0, {}, true};
                    }
                }
            }
            // o's own list becomes loaded and empty.
            o->toMany_[i] = ManagedObject::ToManySlot{true, {}};
        } else if (targets[i]) {
            // An owner being deleted drops its whole member list itself.
            if (!r.inverse.empty() && targets[i]->state_ != S::Deleted)
                targets[i]->attachInverse(r.inverseIndex, o.get(), false);
            // A cascading to-one deletes its target after o has left the target's member list.
            if (r.deleteRule == DeleteRule::Cascade) deleteRecursive(targets[i]);
        }
    }
    // An object that was never stored ends Gone rather than Deleted.
    if (wasInserted) o->state_ = S::Gone;  // leaves inserted_ at the next compaction

}

// Unsaved objects were never registered; the entry is erased only when it holds this very object.
void ManagedObjectContext::dropRegistered(ManagedObject& o) {
    if (o.pk_ == 0) return;
    auto& map = registered_[o.entity().index()];
    auto it = map.find(o.pk_);
    if (it != map.end() && it->second.get() == &o) map.erase(it);
}

// Inserted objects that became Gone do not count as changes.
bool ManagedObjectContext::hasChanges() const {
    if (!updated_.empty() || !deleted_.empty()) return true;
    return std::any_of(inserted_.begin(), inserted_.end(),
                       [](const Ptr& o) { return o->state_ != ManagedObject::State::Gone; });
}

void ManagedObjectContext::compactInserted() {
    inserted_.erase(std::remove_if(inserted_.begin(), inserted_.end(),
                                   [](const Ptr& o) { return o->state_ == ManagedObject::State::Gone; }),
                    inserted_.end());
}

// One IMMEDIATE transaction takes the write lock at BEGIN, so another writer blocks it there, not
// midway. Inserts run in the model's insert order, then link fixups, updates and deletes; any
// failure rolls back. assigned records each inserted object with its key before the insert, since
// pk_ is overwritten inside the transaction.
bool ManagedObjectContext::writeChanges(Error* error, std::vector<std::pair<ManagedObject*, std::int64_t>>& assigned) {
    auto& c = *coordinator_;
    Error err;
    if (!c.exec("BEGIN IMMEDIATE", &err)) {
        if (error) *error = err;
        return false;
    }
    auto fail = [&](Error e) {
        c.exec("ROLLBACK", nullptr);
        if (error) *error = std::move(e);
        return false;
    };
    // Foreign-key checks wait until COMMIT, so rows may reference rows inserted or deleted later
    // in the same transaction.
    if (!c.exec("PRAGMA defer_foreign_keys = ON", &err)) return fail(err);

    // Binds attributes as columns 1 to n, then each to-one key. A resolved slot uses the target's
    // current key, which may have been assigned earlier in this transaction; a target still
    // without a key binds NULL and is recorded for a fixup. With 3 attributes and 2 links it binds
    // 1 to 5 and returns 6, where the update binds Z_PK.
    auto bindObject = [&](sqlite3_stmt* s, ManagedObject& o, std::vector<std::pair<ManagedObject*, std::size_t>>* fixups) {
        int col = 1;
        for (const auto& v : o.values_) bindValue(s, col++, v);
        for (std::size_t ri : c.entitySql(o.entity().index()).toOneRelationships) {
            auto& slot = o.toOne_[ri];
            std::int64_t fk = slot.pk;
            if (slot.resolved) {
                auto t = slot.object.lock();
                fk = t ? t->pk_ : 0;
                if (t && fk == 0 && fixups) fixups->emplace_back(&o, ri);
            }
            if (fk) sqlite3_bind_int64(s, col, fk);
            else sqlite3_bind_null(s, col);
            ++col;
        }
        return col;
    };

    // Inserts, destinations of links first.
    std::vector<std::vector<ManagedObject*>> byEntity(model().entities().size());
    for (const auto& o : inserted_) byEntity[o->entity().index()].push_back(o.get());
    std::vector<std::pair<ManagedObject*, std::size_t>> fixups;
    // Destinations are inserted first so most links bind real keys; links that close a cycle are
    // left to the fixups.
    for (std::size_t ei : model().insertOrder()) {
        if (byEntity[ei].empty()) continue;
        sqlite3_stmt* s = c.statement(c.entitySql(ei).insert, &err);
        if (!s) return fail(err);
        for (ManagedObject* o : byEntity[ei]) {
            sqlite3_reset(s);
            bindObject(s, *o, &fixups);
            if (sqlite3_step(s) != SQLITE_DONE) return fail(c.databaseError("insert into " + o->entityName() + " failed"));
            // The previous key is recorded before pk_ takes the new row id, so a failed save can
            // put it back.
            assigned.emplace_back(o, o->pk_);
            o->pk_ = sqlite3_last_insert_rowid(c.handle());
        }
        sqlite3_reset(s);
    }
    // Each recorded link was inserted as NULL and now gets its target's new key. When A and B
    // point at each other and A is inserted first, A's link is NULL, B stores A's key, and this
    // update stores B's key in A.
    for (auto [o, ri] : fixups) {
        const auto& r = o->entity().relationships()[ri];
        std::string q = "UPDATE " + c.entitySql(o->entity().index()).table + " SET \"" + r.name + "\" = ?1 WHERE \"Z_PK\" = ?2";
        sqlite3_stmt* s = c.statement(q, &err);
        if (!s) return fail(err);
        auto t = o->toOne_[ri].object.lock();
        sqlite3_bind_int64(s, 1, t ? t->pk_ : 0);
        sqlite3_bind_int64(s, 2, o->pk_);
        if (sqlite3_step(s) != SQLITE_DONE) return fail(c.databaseError("link update failed"));
        sqlite3_reset(s);
    }
    // An update that touched no row leaves the object's key negated; save flips it back and treats
    // the object as gone, and a failed save restores it from updatedPks.
    for (const auto& o : updated_) {
        const auto& sql = c.entitySql(o->entity().index());
        // Entities with no update statement are skipped.
        if (sql.update.empty()) continue;
        sqlite3_stmt* s = c.statement(sql.update, &err);
        if (!s) return fail(err);
        int col = bindObject(s, *o, nullptr);
        sqlite3_bind_int64(s, col, o->pk_);
        if (sqlite3_step(s) != SQLITE_DONE) return fail(c.databaseError("update of " + o->entityName() + " failed"));
        sqlite3_reset(s);
        // No row: deleted through another context meanwhile; the delete stands.
        if (sqlite3_changes(c.handle()) == 0) o->pk_ = -o->pk_;
    }
    for (const auto& o : deleted_) {
        // Objects without a stored row have nothing to delete.
        if (o->pk_ == 0) continue;
        sqlite3_stmt* s = c.statement(c.entitySql(o->entity().index()).remove, &err);
        if (!s) return fail(err);
        sqlite3_bind_int64(s, 1, o->pk_);
        if (sqlite3_step(s) != SQLITE_DONE) return fail(c.databaseError("delete from " + o->entityName() + " failed"));
        sqlite3_reset(s);
    }
    // A failed COMMIT also rolls back and returns the error.
    if (!c.exec("COMMIT", &err)) return fail(err);
    return true;
}

// Deletes orphans, drops objects inserted and deleted again, and returns true at once when nothing
// is left, even on a closed store. Otherwise it checks the store, writes everything, puts keys
// back on failure so nothing in memory has changed, then settles states and reports to observers.
bool ManagedObjectContext::save(Error* error) {
    assertMainThread("save");
    using S = ManagedObject::State;
    // Objects whose owning link is required leave instead of being stored as orphans.
    {
        // A copy, because deleteRecursive edits updated_ during the loop.
        std::vector<Ptr> candidates = inserted_;
        candidates.insert(candidates.end(), updated_.begin(), updated_.end());
        for (const auto& o : candidates) {
            if (o->state_ == S::Deleted || o->state_ == S::Gone) continue;
            const auto& rels = o->entity().relationships();
            for (std::size_t i = 0; i < rels.size(); ++i) {
                // A required owning link left empty deletes the object with its own delete rules;
                // one such link is enough.
                if (!rels[i].toMany && rels[i].deleteOrphan && !o->resolveToOne(i)) {
                    deleteRecursive(o);
                    break;
                }
            }
        }
    }
    // Objects inserted and deleted again before this save leave without a row; a list may
    // still show them.
    std::vector<Ptr> dropped;
    // Collected before compaction so the observers still hear of them as deleted.
    for (const auto& o : inserted_)
        if (o->state_ == S::Gone) dropped.push_back(o);
    compactInserted();
    if (!hasChanges()) return true;
    if (!coordinator_->isOpen()) {
        if (error) *error = Error{ErrorCode::StoreNotOpen, "store not open", coordinator_->path()};
        return false;
    }
    if (coordinator_->isReadOnly()) {
        if (error) *error = Error{ErrorCode::ReadOnly, "the store can only be read: its disk is read-only or full", coordinator_->path()};
        return false;
    }
    std::vector<std::pair<ManagedObject*, std::int64_t>> assigned;
    // writeChanges may negate the keys of updated objects; these copies restore them on failure.
    std::vector<std::int64_t> updatedPks;
    for (const auto& o : updated_) updatedPks.push_back(o->pk_);
    if (!writeChanges(error, assigned)) {
        for (auto& [o, pk] : assigned) o->pk_ = pk;
        for (std::size_t i = 0; i < updated_.size(); ++i) updated_[i]->pk_ = updatedPks[i];
        return false;
    }

    // Resolved slots record their target's key, now assigned, so a refetch compares against the
    // stored link; the snapshot is cleared because the saved state is the new base for rollback.
    auto settleLinks = [](ManagedObject& o) {
        for (auto& slot : o.toOne_) {
            if (!slot.resolved) continue;
            auto t = slot.object.lock();
            slot.pk = t ? t->pk_ : 0;
        }
        o.hasSnapshot_ = false;
        o.snapshotValues_.clear();
        o.snapshotLinks_.clear();
    };
    // Inserted objects become Clean and are registered under their new keys.
    for (const auto& o : inserted_) {
        o->state_ = S::Clean;
        registered_[o->entity().index()].emplace(o->pk_, o);
    }
    for (const auto& o : inserted_) settleLinks(*o);
    for (const auto& o : updated_) {
        // A negated key means the row vanished during the update: the key is restored, the object
        // unregistered and marked Gone.
        if (o->pk_ < 0) {
            o->pk_ = -o->pk_;
            dropRegistered(*o);
            o->state_ = S::Gone;
        } else {
            o->state_ = S::Clean;
        }
        settleLinks(*o);
    }
    // Deleted objects leave the registry and end Gone; their values stay readable.
    for (const auto& o : deleted_) {
        dropRegistered(*o);
        o->state_ = S::Gone;
        o->hasSnapshot_ = false;
    }
    coordinator_->noteSaved();
    // The saved objects stay alive through the reports.
    FetchedResultsController::SavedObjects saved;
    // The swaps empty the context's lists before any observer runs, so changes an observer makes
    // start a fresh set.
    saved.inserted.swap(inserted_);
    saved.updated.swap(updated_);
    saved.deleted.swap(deleted_);
    saved.deleted.insert(saved.deleted.end(), dropped.begin(), dropped.end());

    // Iterates a copy so callbacks may add observers; expired entries are pruned afterwards.
    auto observers = observers_;
    for (const auto& w : observers)
        if (auto frc = w.lock()) frc->contextDidSave(saved);
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(), [](const auto& w) { return w.expired(); }),
                     observers_.end());
    return true;
}

// Inserted objects become Gone but stay readable. Updated and deleted objects get their snapshot's
// values and stored link keys back, unresolved, and become Clean; one without a snapshot keeps its
// current values. All change lists are cleared.
void ManagedObjectContext::rollback() {
    assertMainThread("rollback");
    using S = ManagedObject::State;
    for (const auto& o : inserted_) o->state_ = S::Gone;
    auto restore = [](ManagedObject& o) {
        if (o.hasSnapshot_) {
            o.values_ = o.snapshotValues_;
            // Snapshot links are indexed by relationship; only indices present in both vectors are
            // restored.
            for (std::size_t i = 0; i < o.toOne_.size() && i < o.snapshotLinks_.size(); ++i)
                o.toOne_[i] = ManagedObject::ToOneSlot{o.snapshotLinks_[i], {}, false};
            o.hasSnapshot_ = false;
        }
        o.state_ = S::Clean;
    };
    for (const auto& o : updated_) restore(*o);
    for (const auto& o : deleted_) restore(*o);
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    // Every registered object rereads its to-many lists, since rolled-back links may have changed
    // them.
    for (auto& map : registered_)
        for (auto& [pk, o] : map)
            for (auto& s : o->toMany_) s.loaded = false;
}

// A controller already listed is ignored; observers are held weakly, so the context does not keep
// a controller alive.
void ManagedObjectContext::addObserver(const std::shared_ptr<FetchedResultsController>& controller) {
    for (const auto& w : observers_)
        if (w.lock() == controller) return;
    observers_.push_back(controller);
}

}  // namespace store
