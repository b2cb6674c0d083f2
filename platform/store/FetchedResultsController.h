#pragma once
// A live, sectioned list over a fetch request. Sections group consecutive objects with the
// same value of sectionNameKeyPath (a stored attribute or a computed key of the entity
// class; numbers give their decimal text), so the request's first sort key should order
// by the section. After each successful save of its own context it reports the change:
// will change; section deletes and inserts; object deletes (old index paths, numbered as
// before the change), inserts (new paths), moves (old path and new path) and updates (both
// paths); did change. A save is applied from the objects it wrote, in time that grows with
// them and not with the list (a list saved into once per item stays linear); the store is
// read again only for a large change, a fetch limit, a section name that comes back after
// another section, or after another context wrote the store. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/store/Error.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"

namespace store {

class ManagedObjectContext;
class FetchedResultsController;

struct IndexPath {
    std::size_t section = 0;
    std::size_t row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

enum class ChangeType { Insert, Delete, Move, Update };

struct SectionInfo {
    std::string name;
    std::string indexTitle;
    std::vector<std::shared_ptr<ManagedObject>> objects;
    std::size_t numberOfObjects() const { return objects.size(); }
};

class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void didChangeSection(FetchedResultsController&, const SectionInfo&, std::size_t /*sectionIndex*/, ChangeType) {}
    virtual void didChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>&,
                                 std::optional<IndexPath> /*indexPath*/, ChangeType, std::optional<IndexPath> /*newIndexPath*/) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
    // The index title of a section; nullopt keeps the default (the name's first character, capitalised).
    virtual std::optional<std::string> sectionIndexTitleForSectionName(FetchedResultsController&, const std::string&) {
        return std::nullopt;
    }
};

class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
public:
    using Ptr = std::shared_ptr<ManagedObject>;

    // sectionNameKeyPath empty: one unnamed section holding every object.
    static std::shared_ptr<FetchedResultsController> create(FetchRequest request,
                                                            std::shared_ptr<ManagedObjectContext> context,
                                                            std::string sectionNameKeyPath = "");

    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const FetchRequest& fetchRequest() const { return request_; }
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::string& sectionNameKeyPath() const { return keyPath_; }

    // Fetches now and follows the context's saves from here on. False (and empty) on failure.
    bool performFetch(Error* error = nullptr);

    const std::vector<Ptr>& fetchedObjects() const { return objects_; }
    const std::vector<SectionInfo>& sections() const { return sections_; }
    Ptr objectAtIndexPath(const IndexPath& path) const;  // null when out of range
    std::optional<IndexPath> indexPathForObject(const ManagedObject* object) const;
    std::vector<std::string> sectionIndexTitles() const;
    std::optional<std::size_t> sectionForSectionIndexTitle(const std::string& title, std::size_t atIndex) const;

private:
    friend class ManagedObjectContext;
    // What one save wrote (deleted: also objects inserted and deleted again before it).
    struct SavedObjects {
        std::vector<Ptr> inserted, updated, deleted;
    };
    // Where an object was placed in the order: its sort values then, and its row (0 before
    // it was saved: after the saved rows of equal values).
    struct Placement {
        std::vector<foundation::Value> keys;
        std::int64_t pk = 0;
    };

    FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context, std::string keyPath);
    void contextDidSave(const SavedObjects& saved);
    bool applySave(const SavedObjects& saved);
    void fetchAndReport(const std::unordered_set<const ManagedObject*>& updated);
    void adopt(std::vector<Ptr> objects, std::vector<SectionInfo> sections);
    std::vector<SectionInfo> buildSections(const std::vector<Ptr>& objects);
    SectionInfo makeSection(const std::string& name);
    std::string sectionName(const ManagedObject& o) const;
    Placement placementOf(const ManagedObject& o) const;
    int compare(const Placement& a, const Placement& b) const;
    std::optional<std::size_t> flatIndexOf(const ManagedObject* o) const;

    FetchRequest request_;
    std::shared_ptr<ManagedObjectContext> context_;
    std::string keyPath_;
    std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
    std::vector<Ptr> objects_;
    std::vector<SectionInfo> sections_;
    std::unordered_map<const ManagedObject*, Placement> placed_;
    std::vector<int> sortColumns_;    // attribute indexes of the sort keys; empty when unknown
    bool sortable_ = false;           // the sort keys are attributes of the entity
    bool ordered_ = false;            // the list stands in the order compare() gives
    bool namesComeBack_ = false;      // a section name stands in two sections
    bool listed_ = false;             // the last fetch succeeded
    std::uint64_t savesSeen_ = 0;     // the coordinator's save count this list is up to
    bool fetched_ = false;
};

}  // namespace store
