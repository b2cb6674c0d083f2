/*
 * Owns the single SQLite connection behind the contexts. It builds each entity's SQL text from the
 * model up front, opens the store file, brings the file's tables in line with the model and caches
 * prepared statements by their SQL text. Opening runs in a fixed order: file-kind check, open,
 * schema read, foreign keys, WAL, synchronous mode and migration. Any failure other than a
 * migration refusal falls back to a read-only connection. Each table is named after its entity and
 * has a Z_PK integer key, then one column per attribute, then one per to-one link; the model's
 * name and version are recorded in a Z_METADATA key/value table.
 */
#include "platform/store/PersistentStoreCoordinator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include <sys/stat.h>

#include <sqlite3.h>

#include "platform/foundation/RegularFile.h"

namespace store {

namespace {

// Names reach this function only after the model's identifier check, so they never contain a quote
// character that would need escaping.
std::string quote(const std::string& name) { return "\"" + name + "\""; }

// Migration compares these exact words against the declared types of existing columns, so changing
// one would make older stores fail as a type change. Dates share REAL with reals.
const char* columnType(AttributeType t) {
    switch (t) {
    case AttributeType::String: return "TEXT";
    case AttributeType::Number: return "INTEGER";
    case AttributeType::Real: return "REAL";
    case AttributeType::Date: return "REAL";
    case AttributeType::Data: return "BLOB";
    }
    return "TEXT";
}

// Lets declared types and the journal-mode answer be compared without regard to case.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// The column of a to-one link, with the database's own action for a deleted destination
// mirroring the delete rule of the destination's to-many side. The context applies the
// rules itself; this keeps the file free of dangling links whatever happens.
std::string linkColumn(const Model& model, const Entity& e, const Relationship& r) {
    // Starts at SET NULL, which covers a Nullify rule and a link without an inverse. For example,
    // Item.list whose inverse List.items cascades gives "list" INTEGER REFERENCES "List"("Z_PK")
    // ON DELETE CASCADE.
    const char* action = "SET NULL";
    if (!r.inverse.empty()) {
        const Relationship& inv = model.entities()[r.destinationIndex].relationships()[r.inverseIndex];
        if (inv.deleteRule == DeleteRule::Cascade) action = "CASCADE";
        if (inv.deleteRule == DeleteRule::NoAction) action = "NO ACTION";
    }
    (void)e;
    return quote(r.name) + " INTEGER REFERENCES " + quote(r.destination) + "(\"Z_PK\") ON DELETE " + action;
}

}  // namespace

// Builds the SQL in entity order, so sql_[i] belongs to entity i. Placeholders follow column
// order: with attributes title and done and a to-one link list, insert binds ?1 to ?3, and update
// sets the same three columns and finds the row by ?4.
PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const Model> model) : model_(std::move(model)) {
    for (const auto& e : model_->entities()) {
        EntitySql s;
        s.table = quote(e.name());
        std::string cols = "\"Z_PK\"";
        std::string insertCols, marks, sets;
        int n = 0;
        // Each call extends the SELECT list, the INSERT column list, the placeholders and the SET
        // list together, which keeps their numbering in step.
        auto addColumn = [&](const std::string& name) {
            cols += ", " + quote(name);
            if (n) {
                insertCols += ", ";
                marks += ", ";
                sets += ", ";
            }
            ++n;
            insertCols += quote(name);
            const std::string number = std::to_string(n);
            marks += '?';
            marks += number;
            sets += quote(name);
            sets += " = ?";
            sets += number;
        };
        for (const auto& a : e.attributes()) addColumn(a.name);
        // To-many links have no column. toOneRelationships records, in column order, which
        // relationship each link column after the attributes belongs to.
        for (std::size_t i = 0; i < e.relationships().size(); ++i) {
            if (e.relationships()[i].toMany) continue;
            addColumn(e.relationships()[i].name);
            s.toOneRelationships.push_back(i);
        }
        s.selectColumns = cols;
        // An entity with no columns inserts DEFAULT VALUES and has an empty update string.
        s.insert = n ? "INSERT INTO " + s.table + " (" + insertCols + ") VALUES (" + marks + ")"
                     : "INSERT INTO " + s.table + " DEFAULT VALUES";
        s.update = n ? "UPDATE " + s.table + " SET " + sets + " WHERE \"Z_PK\" = ?" + std::to_string(n + 1) : "";
        s.remove = "DELETE FROM " + s.table + " WHERE \"Z_PK\" = ?1";
        s.selectByPk = "SELECT " + cols + " FROM " + s.table + " WHERE \"Z_PK\" = ?1";
        sql_.push_back(std::move(s));
    }
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() { closeDb(); }

// The cached statements are finalized before the close, and db_ is left null, which the open
// checks test; the method also works when nothing is open.
void PersistentStoreCoordinator::closeDb() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    statements_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// The detail holds SQLite's most recent message and extended code, so this must be called before
// anything else uses the connection.
Error PersistentStoreCoordinator::databaseError(const std::string& message) const {
    if (!db_) return Error{ErrorCode::StoreNotOpen, message, "no open store"};
    return Error{ErrorCode::Database, message,
                 std::string(sqlite3_errmsg(db_)) + " [" + std::to_string(sqlite3_extended_errcode(db_)) + "]"};
}

bool PersistentStoreCoordinator::exec(const char* sql, Error* error) {
    if (!db_) {
        if (error) *error = Error{ErrorCode::StoreNotOpen, "store not open", ""};
        return false;
    }
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        // On failure the message is the SQL text itself and the detail is SQLite's message,
        // falling back to the text for the result code.
        if (error) *error = Error{ErrorCode::Database, sql, msg ? msg : sqlite3_errstr(rc)};
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Statements are cached by their exact text for the life of the connection. A cached statement is
// reset and its bindings cleared before it is handed out again, so callers bind every parameter
// afresh. The cache owns the pointer.
sqlite3_stmt* PersistentStoreCoordinator::statement(const std::string& sql, Error* error) {
    if (!db_) {
        if (error) *error = Error{ErrorCode::StoreNotOpen, "store not open", ""};
        return nullptr;
    }
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        if (error) *error = databaseError("prepare failed");
        return nullptr;
    }
    statements_[sql] = stmt;
    return stmt;
}

bool PersistentStoreCoordinator::addSQLiteStore(const std::string& path, Error* error) {
    if (db_) {
        if (error) *error = Error{ErrorCode::InvalidRequest, "a store is already open", path_};
        return false;
    }
    // path_ is kept even when the open then fails, because openForReading reads the path from it.
    path_ = path;
    // SQLite opens a FIFO or a device without a question and then waits in its first read;
    // the same for its journals beside the file. (Anything else that is not a file, a folder
    // say, SQLite refuses at once, and a store whose journal cannot be made opens read-only.)
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        struct stat st {};
        if (::stat((path + suffix).c_str(), &st) == 0 &&
            (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode))) {
            if (error) *error = Error{ErrorCode::Database, "cannot open store " + path, path + suffix + " is not a regular file"};
            return false;
        }
    }
    // SQLite may hand back a handle even when the open fails, and closeDb releases it.
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = Error{ErrorCode::Database, "cannot open store " + path, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)};
        closeDb();
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to five seconds for another connection's lock before giving up with a busy error.
    sqlite3_busy_timeout(db_, 5000);
    Error e;
    // Reading the schema first: a file that is not a database fails here, before anything
    // could be written to it.
    bool ok = exec("SELECT count(*) FROM sqlite_master", &e) && exec("PRAGMA foreign_keys = ON", &e);
    if (ok) {
        sqlite3_stmt* s = nullptr;
        ok = sqlite3_prepare_v2(db_, "PRAGMA journal_mode = WAL", -1, &s, nullptr) == SQLITE_OK &&
             sqlite3_step(s) == SQLITE_ROW &&
             upper(reinterpret_cast<const char*>(sqlite3_column_text(s, 0) ? sqlite3_column_text(s, 0) : (const unsigned char*)"")) == "WAL";
        if (!ok) e = databaseError("cannot use the WAL journal");
        sqlite3_finalize(s);
    }
    // Each step runs only if every earlier step succeeded, so e holds the first error.
    ok = ok && exec("PRAGMA synchronous = FULL", &e);
    ok = ok && migrate(&e);
    // A migration refusal is final. Any other failure retries the file read-only, and in that case
    // the call returns true but fills *error with ReadOnly, so callers must check the error even
    // on success.
    if (!ok && e.code != ErrorCode::MigrationFailed) {
        // A store that exists but cannot be written to is still shown.
        closeDb();
        Error readError;
        if (openForReading(&readError)) {
            if (error) *error = Error{ErrorCode::ReadOnly, "store " + path + " opened for reading only", e.message + ": " + e.detail};
            return true;
        }
    }
    if (!ok) {
        if (error) {
            *error = e;
            error->message = "cannot open store " + path + ": " + error->message;
        }
        closeDb();
        return false;
    }
    return true;
}

bool PersistentStoreCoordinator::openForReading(Error* error) {
    struct stat st;
    // Only a nonempty regular file qualifies, so a store that was never created is not opened
    // empty.
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
    std::string uri = "file:";
    // Characters that carry meaning in a URI are percent-escaped, so the path a?b.db becomes
    // file:a%3Fb.db.
    for (char c : path_) {
        if (c == '?' || c == '#' || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    // Without a writable folder the WAL's shared-memory file cannot be made: then read the
    // file as it stands (immutable), which needs no lock and no journal.
    for (const char* query : {"?mode=ro", "?immutable=1"}) {
        if (sqlite3_open_v2((uri + query).c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_extended_result_codes(db_, 1);
            sqlite3_stmt* s = nullptr;
            std::string name;
            if (sqlite3_prepare_v2(db_, "SELECT \"value\" FROM \"Z_METADATA\" WHERE \"key\" = 'modelName'", -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
                name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
            // The file is kept only if its metadata names this model. Otherwise the connection is
            // closed and the next form of query is tried.
            if (name == model_->name()) {
                readOnly_ = true;
                return true;
            }
            if (error) *error = databaseError("cannot read the store");
        }
        closeDb();
    }
    return false;
}

bool PersistentStoreCoordinator::migrate(Error* error) {
    // BEGIN IMMEDIATE takes the write lock at the start, so the whole check-and-alter runs as one
    // transaction. Every failure goes through the rollback lambda, which leaves the schema as it
    // was.
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    auto rollback = [&](Error e) {
        exec("ROLLBACK", nullptr);
        if (error) *error = std::move(e);
        return false;
    };
    Error e;
    if (!exec("CREATE TABLE IF NOT EXISTS \"Z_METADATA\" (\"key\" TEXT PRIMARY KEY, \"value\")", &e)) return rollback(e);

    std::map<std::string, std::string> meta;
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT \"key\", \"value\" FROM \"Z_METADATA\"", -1, &s, nullptr) != SQLITE_OK)
            return rollback(databaseError("cannot read the store's metadata"));
        while (sqlite3_step(s) == SQLITE_ROW) {
            auto k = sqlite3_column_text(s, 0);
            auto v = sqlite3_column_text(s, 1);
            meta[k ? reinterpret_cast<const char*>(k) : ""] = v ? reinterpret_cast<const char*>(v) : "";
        }
        sqlite3_finalize(s);
    }
    // A store stamped with another model's name is refused as MigrationFailed, which
    // addSQLiteStore does not retry read-only.
    if (meta.count("modelName") && meta["modelName"] != model_->name())
        return rollback(Error{ErrorCode::MigrationFailed, "the store belongs to another model", meta["modelName"]});
    // A missing version, or one that is not a number, reads as 0.
    int recorded = meta.count("modelVersion") ? std::atoi(meta["modelVersion"].c_str()) : 0;

    for (std::size_t ei = 0; ei < model_->entities().size(); ++ei) {
        const Entity& ent = model_->entities()[ei];
        // Existing columns and their declared types.
        std::map<std::string, std::string> existing;
        {
            // table_info gives each column's name in field 1 and its declared type in field 2, and
            // the types are uppercased here for comparison.
            std::string q = "PRAGMA table_info(" + quote(ent.name()) + ")";
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db_, q.c_str(), -1, &s, nullptr) != SQLITE_OK)
                return rollback(databaseError("cannot read table " + ent.name()));
            while (sqlite3_step(s) == SQLITE_ROW) {
                auto n = sqlite3_column_text(s, 1);
                auto t = sqlite3_column_text(s, 2);
                existing[n ? reinterpret_cast<const char*>(n) : ""] = upper(t ? reinterpret_cast<const char*>(t) : "");
            }
            sqlite3_finalize(s);
        }
        std::vector<std::pair<std::string, std::string>> wanted;  // name, column definition
        for (const auto& a : ent.attributes())
            wanted.emplace_back(a.name, quote(a.name) + " " + columnType(a.type));
        for (const auto& r : ent.relationships())
            if (!r.toMany) wanted.emplace_back(r.name, linkColumn(*model_, ent, r));

        // No columns means the table does not exist yet, so it is created whole. Declaring Z_PK as
        // INTEGER PRIMARY KEY makes it the row id.
        if (existing.empty()) {
            std::string ddl = "CREATE TABLE " + quote(ent.name()) + " (\"Z_PK\" INTEGER PRIMARY KEY";
            for (const auto& [name, def] : wanted) ddl += ", " + def;
            ddl += ")";
            if (!exec(ddl.c_str(), &e)) return rollback(e);
        } else {
            if (!existing.count("Z_PK"))
                return rollback(Error{ErrorCode::MigrationFailed, "table without key", ent.name()});
            // Existing tables can only gain columns: a changed type is refused, missing columns
            // are added, and columns the model no longer has are left in place.
            for (const auto& a : ent.attributes()) {
                auto it = existing.find(a.name);
                if (it != existing.end() && it->second != columnType(a.type))
                    return rollback(Error{ErrorCode::MigrationFailed, "attribute changed its type",
                                          ent.name() + "." + a.name + ": " + it->second + " -> " + columnType(a.type)});
            }
            for (const auto& r : ent.relationships()) {
                if (r.toMany) continue;
                auto it = existing.find(r.name);
                // linkColumn always declares link columns INTEGER, so that is the only type
                // accepted.
                if (it != existing.end() && it->second != "INTEGER")
                    return rollback(Error{ErrorCode::MigrationFailed, "link column changed its type", ent.name() + "." + r.name});
            }
            for (const auto& [name, def] : wanted) {
                if (existing.count(name)) continue;
                std::string ddl = "ALTER TABLE " + quote(ent.name()) + " ADD COLUMN " + def;
                if (!exec(ddl.c_str(), &e)) return rollback(e);
            }
        }
        for (const auto& r : ent.relationships()) {
            if (r.toMany) continue;
            // IF NOT EXISTS lets this run on every open, giving each link column one index named
            // Entity_link.
            std::string ddl = "CREATE INDEX IF NOT EXISTS " + quote(ent.name() + "_" + r.name) + " ON " +
                              quote(ent.name()) + " (" + quote(r.name) + ")";
            if (!exec(ddl.c_str(), &e)) return rollback(e);
        }
    }
    // The recorded version never goes down: a store stamped 3 and opened with a version-2 model
    // stays at 3.
    storeVersion_ = std::max(recorded, model_->version());
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO \"Z_METADATA\" (\"key\", \"value\") VALUES (?1, ?2)", -1, &s,
                               nullptr) != SQLITE_OK)
            return rollback(databaseError("cannot write the store's metadata"));
        // The one statement is reset between the two writes and finalized before the result is
        // checked.
        auto put = [&](const std::string& k, const std::string& v) {
            sqlite3_reset(s);
            sqlite3_bind_text(s, 1, k.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, v.c_str(), -1, SQLITE_TRANSIENT);
            return sqlite3_step(s) == SQLITE_DONE;
        };
        bool ok = put("modelName", model_->name()) && put("modelVersion", std::to_string(storeVersion_));
        sqlite3_finalize(s);
        if (!ok) return rollback(databaseError("cannot write the store's metadata"));
    }
    // A failed commit is rolled back as well, and the caller receives the commit's error.
    if (!exec("COMMIT", &e)) return rollback(e);
    return true;
}

}  // namespace store
