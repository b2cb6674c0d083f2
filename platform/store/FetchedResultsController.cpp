/*
 * Keeps the results of one fetch request as a flat list and as sections of adjacent objects
 * sharing a section name, and tells a delegate how each context save changed them. performFetch
 * reads the list, records each object's sort values in placed_ and registers for saves once.
 * contextDidSave then either patches the list in place through applySave, when the save is the
 * only one since the last look and the list stands in its own order, or fetches again and diffs
 * old against new in fetchAndReport. Both report between the delegate's will-change and did-change
 * calls.
 */
#include "platform/store/FetchedResultsController.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Threading.h"

namespace store {

namespace {

// A save of up to this many objects is applied in place whatever the list's length; a
// larger one only while it is small beside the list (reading the list again costs as much).
constexpr std::size_t kSmallChange = 16;

// A bool gives "1" or "0", a real goes through %g (2.5 stays "2.5", 1e20 becomes "1e+20"), and any
// other type gives "", putting all such objects in sections named "".
std::string textOf(const foundation::Value& v) {
    using T = foundation::Value::Type;
    switch (v.type()) {
    case T::Text: return v.str();
    case T::Bool: return v.boolValue() ? "1" : "0";
    case T::Integer: return std::to_string(v.intValue());
    case T::Real: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", v.doubleValue());
        return buf;
    }
    default: return "";
    }
}

// The first character by its UTF-8 lead byte (0xC0 and up starts two bytes, 0xE0 three, 0xF0
// four), cut short when the name ends sooner; only a lone ASCII lower-case letter is raised, so
// "apple" gives "A" and "émile" gives "é".
std::string defaultIndexTitle(const std::string& name) {
    if (name.empty()) return "";
    std::size_t n = 1;
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    std::string t = name.substr(0, std::min(n, name.size()));
    if (t.size() == 1 && t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
    return t;
}

// Sections are told apart by name and, for a name that comes back after another section,
// by how many times it came before.
using SectionKey = std::pair<std::string, int>;

std::vector<SectionKey> keysOf(const std::vector<SectionInfo>& sections) {
    std::map<std::string, int> seen;
    std::vector<SectionKey> keys;
    // seen[name]++ hands out 0 for a name's first section, 1 for its second and so on: sections A,
    // B, A get keys (A,0), (B,0), (A,1).
    for (const auto& s : sections) keys.emplace_back(s.name, seen[s.name]++);
    return keys;
}

// Positions (in the input) of one longest strictly increasing subsequence.
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& seq) {
    // tails[k] holds the smallest value ending a run of length k+1, tailIdx its position and prev
    // each element's predecessor; lower_bound replaces an equal value, which keeps runs strictly
    // increasing. For [2, 0, 1, 3] the walk back from the last tail gives positions 1, 2, 3.
    std::vector<std::size_t> tails, tailIdx, prev(seq.size(), SIZE_MAX);
    for (std::size_t i = 0; i < seq.size(); ++i) {
        auto it = std::lower_bound(tails.begin(), tails.end(), seq[i]);
        std::size_t pos = static_cast<std::size_t>(it - tails.begin());
        if (it == tails.end()) {
            tails.push_back(seq[i]);
            tailIdx.push_back(i);
        } else {
            *it = seq[i];
            tailIdx[pos] = i;
        }
        prev[i] = pos ? tailIdx[pos - 1] : SIZE_MAX;
    }
    std::vector<std::size_t> out;
    if (tailIdx.empty()) return out;
    for (std::size_t i = tailIdx.back(); i != SIZE_MAX; i = prev[i]) out.push_back(i);
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

std::shared_ptr<FetchedResultsController> FetchedResultsController::create(FetchRequest request,
                                                                           std::shared_ptr<ManagedObjectContext> context,
                                                                           std::string sectionNameKeyPath) {
    // A missing context gives no controller; the shared_ptr is needed because performFetch
    // registers the controller as an observer through shared_from_this.
    if (!context) return nullptr;
    return std::shared_ptr<FetchedResultsController>(
        new FetchedResultsController(std::move(request), std::move(context), std::move(sectionNameKeyPath)));
}

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                                                   std::string keyPath)
    : request_(std::move(request)), context_(std::move(context)), keyPath_(std::move(keyPath)) {}

std::string FetchedResultsController::sectionName(const ManagedObject& o) const {
    // Without a key path every object falls in sections named "".
    if (keyPath_.empty()) return "";
    return textOf(o.valueForKey(keyPath_));
}

SectionInfo FetchedResultsController::makeSection(const std::string& name) {
    SectionInfo s;
    s.name = name;
    std::optional<std::string> t;
    // A delegate's title wins; nullopt, or no delegate, falls back to the first character of the
    // name.
    if (auto delegate = delegate_.lock()) t = delegate->sectionIndexTitleForSectionName(*this, name);
    s.indexTitle = t ? *t : defaultIndexTitle(name);
    return s;
}

std::vector<SectionInfo> FetchedResultsController::buildSections(const std::vector<Ptr>& objects) {
    std::vector<SectionInfo> out;
    for (const auto& o : objects) {
        std::string name = sectionName(*o);
        // A section starts whenever the name differs from the previous object's, so names A, A, B,
        // A give three sections: A with two objects, B with one and a second A with one.
        if (out.empty() || out.back().name != name) out.push_back(makeSection(name));
        out.back().objects.push_back(o);
    }
    return out;
}

FetchedResultsController::Placement FetchedResultsController::placementOf(const ManagedObject& o) const {
    Placement p;
    p.keys.reserve(sortColumns_.size());
    // The sort values are read by the column indices resolved in performFetch and stored, so later
    // searches compare against the values an object had when it was placed, not its changed ones.
    for (int a : sortColumns_) p.keys.push_back(o.valueAt(static_cast<std::size_t>(a)));
    p.pk = o.objectID();
    return p;
}

// The fetch's order: the sort keys, then the row as first stored; objects not saved yet
// come after the saved ones of equal values.
int FetchedResultsController::compare(const Placement& a, const Placement& b) const {
    for (std::size_t k = 0; k < sortColumns_.size(); ++k) {
        int c = compareValues(a.keys[k], b.keys[k]);
        if (c != 0) return request_.sortDescriptors[k].ascending ? c : -c;
    }
    // An id of zero or below counts as INT64_MAX, so two unsaved objects with equal sort values
    // compare equal; ties between saved ones go by id, 3 before 8.
    const std::int64_t x = a.pk > 0 ? a.pk : INT64_MAX, y = b.pk > 0 ? b.pk : INT64_MAX;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Where a listed object stands in objects_, found through the order it was placed by.
std::optional<std::size_t> FetchedResultsController::flatIndexOf(const ManagedObject* o) const {
    auto it = placed_.find(o);
    if (it == placed_.end()) return std::nullopt;
    const Placement& p = it->second;
    // lower_bound finds the first entry not placed before p; the walk then passes entries that
    // compare equal (unsaved ones) until it meets o. This finds o only while objects_ is in
    // compare order, and placed_.at relies on every listed object having an entry.
    auto before = [&](const Ptr& x, const Placement& v) { return compare(placed_.at(x.get()), v) < 0; };
    for (auto i = std::lower_bound(objects_.begin(), objects_.end(), p, before); i != objects_.end(); ++i) {
        if (i->get() == o) return static_cast<std::size_t>(i - objects_.begin());
        if (compare(placed_.at(i->get()), p) != 0) break;
    }
    return std::nullopt;
}

void FetchedResultsController::adopt(std::vector<Ptr> objects, std::vector<SectionInfo> sections) {
    objects_ = std::move(objects);
    sections_ = std::move(sections);
    placed_.clear();
    placed_.reserve(objects_.size());
    // Each object's placement comes from its values at this moment; flatIndexOf and applySave
    // search by these.
    for (const auto& o : objects_) placed_[o.get()] = placementOf(*o);
    std::unordered_set<std::string> names;
    namesComeBack_ = false;
    for (const auto& sec : sections_)
        if (!names.insert(sec.name).second) namesComeBack_ = true;
    // A list read in another order than ours (values of mixed types, say) is read again at
    // each save rather than searched.
    ordered_ = sortable_;
    // Adjacent pairs suffice: the list is in order when no object compares after its successor.
    for (std::size_t i = 1; ordered_ && i < objects_.size(); ++i)
        if (compare(placed_[objects_[i - 1].get()], placed_[objects_[i].get()]) > 0) ordered_ = false;
}

bool FetchedResultsController::performFetch(Error* error) {
    assertMainThread("performFetch");
    sortColumns_.clear();
    sortable_ = true;
    if (const Entity* e = context_->model().entity(request_.entityName)) {
        for (const auto& sd : request_.sortDescriptors) {
            // A sort key that is no attribute of the entity, or an unknown entity, makes the list
            // unsortable here: the columns are cleared so compare falls back to ids alone, and
            // ordered_ ends false.
            int a = e->attributeIndex(sd.key);
            if (a < 0) sortable_ = false;
            sortColumns_.push_back(a);
        }
    } else {
        sortable_ = false;
    }
    if (!sortable_) sortColumns_.clear();
    Error err;
    // The count is read before the fetch so that contextDidSave can tell whether exactly one save
    // has come since.
    savesSeen_ = context_->persistentStoreCoordinator()->saveCount();
    auto objects = context_->fetchInternal(request_, &err, nullptr);
    // A failed fetch leaves an empty list with listed_ false, which sends the next save to a full
    // fetch.
    if (err) objects.clear();
    listed_ = !err;
    auto sections = buildSections(objects);
    adopt(std::move(objects), std::move(sections));
    // Registration happens on the first fetch only, so calling performFetch again adds no second
    // observer.
    if (!fetched_) {
        fetched_ = true;
        context_->addObserver(shared_from_this());
    }
    if (err && error) *error = err;
    return !err;
}

FetchedResultsController::Ptr FetchedResultsController::objectAtIndexPath(const IndexPath& path) const {
    // A path past the sections, or past its section's rows, gives nullptr.
    if (path.section >= sections_.size() || path.row >= sections_[path.section].objects.size()) return nullptr;
    return sections_[path.section].objects[path.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObject* object) const {
    std::optional<std::size_t> at = flatIndexOf(object);
    if (!at) {
        // In sort order the search finds every listed object; out of it, only a walk does.
        if (ordered_) return std::nullopt;
        for (std::size_t s = 0; s < sections_.size(); ++s)
            for (std::size_t r = 0; r < sections_[s].objects.size(); ++r)
                if (sections_[s].objects[r].get() == object) return IndexPath{s, r};
        return std::nullopt;
    }
    // The flat index becomes a path by counting rows section by section: with sections of 3 and 2
    // objects, flat index 4 falls in section 1 at row 1.
    for (std::size_t s = 0, start = 0; s < sections_.size(); start += sections_[s].objects.size(), ++s)
        if (*at < start + sections_[s].objects.size()) return IndexPath{s, *at - start};
    return std::nullopt;
}

std::vector<std::string> FetchedResultsController::sectionIndexTitles() const {
    std::vector<std::string> out;
    // Each title is listed once, in the order its first section comes.
    for (const auto& s : sections_)
        if (std::find(out.begin(), out.end(), s.indexTitle) == out.end()) out.push_back(s.indexTitle);
    return out;
}

std::optional<std::size_t> FetchedResultsController::sectionForSectionIndexTitle(const std::string& title,
                                                                                 std::size_t /*atIndex*/) const {
    // The first section carrying the title answers.
    for (std::size_t s = 0; s < sections_.size(); ++s)
        if (sections_[s].indexTitle == title) return s;
    return std::nullopt;
}

void FetchedResultsController::contextDidSave(const SavedObjects& saved) {
    const std::uint64_t saves = context_->persistentStoreCoordinator()->saveCount();
    // The store's save count must have moved by exactly one since the controller last looked: from
    // 7 to 8 the save can be applied in place, from 7 to 9 a save went by unseen and the list is
    // fetched again.
    const bool onlyOurs = saves == savesSeen_ + 1;
    savesSeen_ = saves;
    // Also required: a list that was read, in this controller's own order, with each section name
    // once and no fetch limit. applySave returns false before changing anything, so the full fetch
    // then starts from the old list.
    if (onlyOurs && listed_ && ordered_ && !namesComeBack_ && request_.fetchLimit == 0 && applySave(saved)) return;
    std::unordered_set<const ManagedObject*> updated;
    // The save's updated objects are handed on so those that stay in place are reported as
    // updates.
    for (const auto& o : saved.updated) updated.insert(o.get());
    fetchAndReport(updated);
}

void FetchedResultsController::fetchAndReport(const std::unordered_set<const ManagedObject*>& updatedInSave) {
    std::vector<ManagedObject*> refreshed;
    Error err;
    // The fetch also lists the objects it refreshed; they count as updated as well.
    std::vector<Ptr> objects = context_->fetchInternal(request_, &err, &refreshed);
    // On failure neither the list nor the delegate changes; savesSeen_ has already moved on.
    if (err) return;  // keep showing what we had
    listed_ = true;
    std::vector<SectionInfo> sections = buildSections(objects);

    std::unordered_set<const ManagedObject*> updated(updatedInSave.begin(), updatedInSave.end());
    for (auto* o : refreshed) updated.insert(o);

    // Sections are matched by (name, occurrence), so the second A before the save is the second A
    // after it.
    const auto oldKeys = keysOf(sections_);
    const auto newKeys = keysOf(sections);
    std::map<SectionKey, std::size_t> oldSectionOf, newSectionOf;
    for (std::size_t i = 0; i < oldKeys.size(); ++i) oldSectionOf[oldKeys[i]] = i;
    for (std::size_t i = 0; i < newKeys.size(); ++i) newSectionOf[newKeys[i]] = i;

    std::unordered_map<const ManagedObject*, IndexPath> oldPath, newPath;
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].objects.size(); ++r) oldPath[sections_[s].objects[r].get()] = {s, r};
    for (std::size_t s = 0; s < sections.size(); ++s)
        for (std::size_t r = 0; r < sections[s].objects.size(); ++r) newPath[sections[s].objects[r].get()] = {s, r};

    struct ObjectChange {
        Ptr object;
        std::optional<IndexPath> from, to;
        ChangeType type;
    };
    std::vector<ObjectChange> deletes, inserts, moves, updates;
    std::vector<std::pair<std::size_t, ChangeType>> sectionChanges;

    for (std::size_t i = 0; i < oldKeys.size(); ++i)
        if (!newSectionOf.count(oldKeys[i])) sectionChanges.emplace_back(i, ChangeType::Delete);
    std::vector<std::size_t> insertedSections;
    for (std::size_t i = 0; i < newKeys.size(); ++i)
        if (!oldSectionOf.count(newKeys[i])) insertedSections.push_back(i);

    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (const auto& o : sections_[s].objects)
            if (!newPath.count(o.get())) deletes.push_back({o, oldPath[o.get()], std::nullopt, ChangeType::Delete});

    // Objects in both lists: those that changed section move (or leave and come back
    // when their old section goes or their new one is new); within a section that stays,
    // those outside a longest run of unchanged order move.
    for (std::size_t ns = 0; ns < sections.size(); ++ns) {
        const bool sectionIsNew = !oldSectionOf.count(newKeys[ns]);
        // Collect in old order for the order test.
        std::vector<std::pair<IndexPath, std::size_t>> inOld;  // old path, new row
        for (std::size_t r = 0; r < sections[ns].objects.size(); ++r) {
            const auto& o = sections[ns].objects[r];
            auto op = oldPath.find(o.get());
            if (op == oldPath.end()) {
                inserts.push_back({o, std::nullopt, IndexPath{ns, r}, ChangeType::Insert});
                continue;
            }
            const IndexPath from = op->second;
            const bool sameSection = oldKeys[from.section] == newKeys[ns];
            if (!sameSection) {
                const bool oldSectionGone = !newSectionOf.count(oldKeys[from.section]);
                // When either end of the change of section is a deleted or inserted section, the
                // object is reported as deleted and inserted rather than moved.
                if (oldSectionGone || sectionIsNew) {
                    deletes.push_back({o, from, std::nullopt, ChangeType::Delete});
                    inserts.push_back({o, std::nullopt, IndexPath{ns, r}, ChangeType::Insert});
                } else {
                    moves.push_back({o, from, IndexPath{ns, r}, ChangeType::Move});
                }
                continue;
            }
            inOld.emplace_back(from, r);
        }
        // Ordered by old row, the new rows of objects that stayed in their section form seq; the
        // longest increasing run of it stays put and the rest move. Old rows A, B, C becoming C,
        // A, B give seq [1, 2, 0]: A and B stay, C moves.
        std::sort(inOld.begin(), inOld.end(), [](const auto& a, const auto& b) { return a.first.row < b.first.row; });
        std::vector<std::size_t> seq;
        for (const auto& p : inOld) seq.push_back(p.second);
        auto keep = longestIncreasing(seq);
        std::vector<bool> stable(seq.size(), false);
        for (auto i : keep) stable[i] = true;
        for (std::size_t i = 0; i < inOld.size(); ++i) {
            const auto& o = sections[ns].objects[inOld[i].second];
            IndexPath to{ns, inOld[i].second};
            // An update is reported only for an object that did not move; a moved one is reported
            // once, as a move.
            if (!stable[i])
                moves.push_back({o, inOld[i].first, to, ChangeType::Move});
            else if (updated.count(o.get()))
                updates.push_back({o, inOld[i].first, to, ChangeType::Update});
        }
    }

    // The new list is taken before any report, so the delegate reads the new sections during the
    // calls.
    adopt(std::move(objects), std::move(sections));
    if (sectionChanges.empty() && insertedSections.empty() && deletes.empty() && inserts.empty() && moves.empty() &&
        updates.empty())
        return;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // The old sections are gone from here on; a deleted section is described by its name.
    delegate->controllerWillChangeContent(*this);
    // Section deletes carry old indices, section inserts new ones.
    for (auto [index, type] : sectionChanges) {
        SectionInfo gone;
        gone.name = oldKeys[index].first;
        delegate->didChangeSection(*this, gone, index, type);
    }
    for (auto index : insertedSections) delegate->didChangeSection(*this, sections_[index], index, ChangeType::Insert);
    // Object reports follow in a fixed order: deletes, inserts, moves, updates.
    for (const auto& c : deletes) delegate->didChangeObject(*this, c.object, c.from, c.type, c.to);
    for (const auto& c : inserts) delegate->didChangeObject(*this, c.object, c.from, c.type, c.to);
    for (const auto& c : moves) delegate->didChangeObject(*this, c.object, c.from, c.type, c.to);
    for (const auto& c : updates) delegate->didChangeObject(*this, c.object, c.from, c.type, c.to);
    delegate->controllerDidChangeContent(*this);
}

// The save's objects leave the list where they stood and come back where their values now
// place them. Sections keep their identity by name; false (nothing changed yet) when the
// change would make a section name stand twice or split a section, which only a list
// sorted apart from its sections does: that is left to a fetch.
bool FetchedResultsController::applySave(const SavedObjects& saved) {
    // Without the entity no saved object can be matched to this list; false sends the save to a
    // fetch.
    const Entity* entity = context_->model().entity(request_.entityName);
    if (!entity) return false;
    struct Leaving {
        Ptr object;
        std::size_t at = 0, section = 0, row = 0;
    };
    struct Coming {
        Ptr object;
        Placement placement;
        std::string name;
        bool updated = false;
        const Leaving* was = nullptr;
        long left = -1;            // the nearest object that stays, before it (-1: none)
        std::size_t right = 0;     // and after it (objects_.size(): none)
        std::size_t section = 0;   // in the new sections
        std::size_t row = 0;
    };
    std::vector<Leaving> leaving;
    std::vector<Coming> coming;
    std::unordered_set<const ManagedObject*> seen;
    // Only objects of the fetched entity count, each once: deleted ones are seen first, then
    // updated, then inserted, so an object in two lists takes the first. A listed object always
    // leaves; it comes back when alive, not gone and matching the predicate, so an updated object
    // leaves its old place and returns at its new one.
    auto consider = [&](const Ptr& o, bool alive, bool updated) {
        if (&o->entity() != entity || !seen.insert(o.get()).second) return;
        if (placed_.count(o.get())) leaving.push_back({o});
        if (alive && !o->isGone() && request_.predicate.matches(*o))
            coming.push_back({o, placementOf(*o), sectionName(*o), updated});
    };
    for (const auto& o : saved.deleted) consider(o, false, false);
    for (const auto& o : saved.updated) consider(o, true, true);
    for (const auto& o : saved.inserted) consider(o, true, false);
    const std::size_t change = leaving.size() + coming.size();
    // A save that touched none of these objects changes nothing and reports nothing.
    if (change == 0) return true;
    const std::size_t n = objects_.size();
    // Up to kSmallChange objects always go in place; beyond it the change must stay under a
    // quarter of the list: 20 objects in a list of 100 go in place (80 < 100), in a list of 80
    // they do not.
    if (change > kSmallChange && change * 4 >= n) return false;

    const std::size_t sectionCount = sections_.size();
    std::vector<std::size_t> starts(sectionCount);
    // starts[s] is the flat index of section s's first row; sectionAt takes the last start not
    // above a flat index, so with starts 0, 3, 5 flat index 4 is in section 1.
    for (std::size_t s = 0, at = 0; s < sectionCount; at += sections_[s].objects.size(), ++s) starts[s] = at;
    auto sectionAt = [&](std::size_t flat) {
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), flat) - starts.begin()) - 1;
    };
    for (auto& l : leaving) {
        auto at = flatIndexOf(l.object.get());
        // A listed object that cannot be found gives false while nothing has been touched yet.
        if (!at) return false;
        l.at = *at;
        l.section = sectionAt(*at);
        l.row = *at - starts[l.section];
    }
    // Sorted by flat index so leavingIndex can search it and adjacent positions form runs.
    std::sort(leaving.begin(), leaving.end(), [](const Leaving& a, const Leaving& b) { return a.at < b.at; });
    std::unordered_map<const ManagedObject*, const Leaving*> leavingOf;
    std::vector<std::size_t> goneFrom(sectionCount, 0);
    std::vector<std::size_t> runFrom(leaving.size());  // the first index of each one's run of leaving objects
    for (std::size_t i = 0; i < leaving.size(); ++i) {
        leavingOf[leaving[i].object.get()] = &leaving[i];
        ++goneFrom[leaving[i].section];
        // runFrom and runTo hold flat indices, not indices into leaving: objects leaving at 4, 5,
        // 6 and 9 give runFrom 4, 4, 4, 9 and runTo 6, 6, 6, 9.
        runFrom[i] = i > 0 && leaving[i - 1].at + 1 == leaving[i].at ? runFrom[i - 1] : leaving[i].at;
    }
    std::vector<std::size_t> runTo(leaving.size());  // the last index of each one's run
    for (std::size_t i = leaving.size(); i-- > 0;)
        runTo[i] = i + 1 < leaving.size() && leaving[i].at + 1 == leaving[i + 1].at ? runTo[i + 1] : leaving[i].at;
    auto leavingIndex = [&](std::size_t flat) -> std::optional<std::size_t> {
        auto it = std::lower_bound(leaving.begin(), leaving.end(), flat, [](const Leaving& l, std::size_t v) { return l.at < v; });
        if (it == leaving.end() || it->at != flat) return std::nullopt;
        return static_cast<std::size_t>(it - leaving.begin());
    };
    std::vector<char> emptiedFlags(sectionCount);
    // A section is emptied when every one of its rows leaves.
    for (std::size_t s = 0; s < sectionCount; ++s) emptiedFlags[s] = goneFrom[s] == sections_[s].objects.size();
    auto emptied = [&](std::size_t s) { return emptiedFlags[s] != 0; };

    // Where each comes: between which staying neighbours, and into which section.
    std::stable_sort(coming.begin(), coming.end(),
                     [&](const Coming& a, const Coming& b) { return compare(a.placement, b.placement) < 0; });
    // The stable_sort above leaves coming in compare order, ties kept in the order they were
    // considered.
    for (auto& c : coming) {
        if (auto l = leavingOf.find(c.object.get()); l != leavingOf.end()) c.was = l->second;
        // g is the first old entry placed after c, searched in objects_ as it still stands, the
        // leaving objects at their recorded placements. A neighbour that is itself leaving is
        // skipped to the edge of its run: with 4, 5, 6 leaving and g = 6, left becomes 3 and right
        // 7.
        auto g = static_cast<std::size_t>(
            std::upper_bound(objects_.begin(), objects_.end(), c.placement,
                             [&](const Placement& v, const Ptr& x) { return compare(v, placed_.at(x.get())) < 0; }) -
            objects_.begin());
        long left = static_cast<long>(g) - 1;
        if (left >= 0)
            if (auto i = leavingIndex(static_cast<std::size_t>(left))) left = static_cast<long>(runFrom[*i]) - 1;
        std::size_t right = g;
        if (right < n)
            if (auto i = leavingIndex(right)) right = runTo[*i] + 1;
        c.left = left;
        c.right = right;
    }
    std::unordered_map<std::string, std::size_t> sectionNamed;
    for (std::size_t s = 0; s < sectionCount; ++s) sectionNamed[sections_[s].name] = s;
    std::unordered_set<std::string> newNames;
    std::vector<char> revived(sectionCount, 0);
    struct Run {
        std::size_t first, last;  // in coming
        long target;              // an old section, or -1 for a new one
        long anchor;              // the old section it follows when it stands apart (-1: the start)
        bool apart;               // a section of its own, not joined to a neighbour
    };
    std::vector<Run> runs;
    // Coming objects with the same left neighbour share one gap between staying objects, and lie
    // next to each other after the sort.
    for (std::size_t i = 0; i < coming.size();) {
        std::size_t j = i;
        while (j < coming.size() && coming[j].left == coming[i].left) ++j;
        const long left = coming[i].left;
        const std::size_t right = coming[i].right;
        // secL and secR are the sections of the gap's staying neighbours; -1 and sectionCount
        // stand for the start and the end of the list.
        const long secL = left >= 0 ? static_cast<long>(sectionAt(static_cast<std::size_t>(left))) : -1;
        const std::size_t secR = right < n ? sectionAt(right) : sectionCount;
        std::vector<std::pair<std::size_t, std::size_t>> gapRuns;
        // Within a gap the objects are split into runs of one section name each.
        for (std::size_t a = i; a < j;) {
            std::size_t b = a;
            while (b < j && coming[b].name == coming[a].name) ++b;
            gapRuns.emplace_back(a, b);
            a = b;
        }
        long lastRevived = secL;
        for (std::size_t q = 0; q < gapRuns.size(); ++q) {
            const std::string& name = coming[gapRuns[q].first].name;
            Run run{gapRuns[q].first, gapRuns[q].second, -1, secL, false};
            // The first run joins the left neighbour's section when it bears the same name, the
            // last run the right neighbour's; any other run forms a section of its own placed
            // after old section secL, which a gap inside one section cannot hold.
            if (q == 0 && secL >= 0 && name == sections_[static_cast<std::size_t>(secL)].name) {
                run.target = secL;
            } else if (q + 1 == gapRuns.size() && secR < sectionCount && name == sections_[secR].name) {
                run.target = static_cast<long>(secR);
            } else {
                if (secL >= 0 && static_cast<std::size_t>(secL) == secR) return false;  // would split it
                run.apart = true;
                if (auto it = sectionNamed.find(name); it != sectionNamed.end()) {
                    const long k = static_cast<long>(it->second);
                    // Only an emptied section between the neighbours can come back here.
                    if (k <= lastRevived || static_cast<std::size_t>(k) >= secR || revived[it->second]) return false;
                    // Revived sections must come in increasing old index within a gap, each at
                    // most once, so the order of sections is kept.
                    revived[it->second] = 1;
                    lastRevived = k;
                    run.target = k;
                } else if (!newNames.insert(name).second) {
                    // A new name may head only one new section.
                    return false;
                }
            }
            runs.push_back(run);
        }
        i = j;
    }

    // The change holds together: carry it out.
    for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) {
        // Erasing from the back keeps the flat indices and rows of those still to be erased valid.
        objects_.erase(objects_.begin() + static_cast<long>(it->at));
        auto& rows = sections_[it->section].objects;
        rows.erase(rows.begin() + static_cast<long>(it->row));
        placed_.erase(it->object.get());
    }
    std::vector<SectionInfo> next;
    std::vector<long> origin;  // the old index of each new section, -1 for a new one
    std::vector<long> newIndexOf(sectionCount, -1);
    std::vector<std::size_t> deletedSections;
    std::vector<std::string> deletedNames;
    std::vector<long> runSection(runs.size(), -1);
    // emitApart appends, in coming order, every section of its own anchored after old section
    // anchor: a revived old section is moved in (its rows were erased above), a new name gets a
    // fresh section.
    auto emitApart = [&](long anchor) {
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (!runs[r].apart || runs[r].anchor != anchor) continue;
            const long t = runs[r].target;
            if (t >= 0) {
                newIndexOf[static_cast<std::size_t>(t)] = static_cast<long>(next.size());
                next.push_back(std::move(sections_[static_cast<std::size_t>(t)]));
                origin.push_back(t);
            } else {
                next.push_back(makeSection(coming[runs[r].first].name));
                origin.push_back(-1);
            }
            runSection[r] = static_cast<long>(next.size()) - 1;
        }
    };
    // Sections anchored at -1 go before old section 0.
    emitApart(-1);
    for (std::size_t s = 0; s < sectionCount; ++s) {
        if (!emptied(s)) {
            newIndexOf[s] = static_cast<long>(next.size());
            next.push_back(std::move(sections_[s]));
            origin.push_back(static_cast<long>(s));
        } else if (!revived[s]) {
            // An emptied section that no run revives is deleted, reported under its old index and
            // name.
            deletedSections.push_back(s);
            deletedNames.push_back(sections_[s].name);
        }
        emitApart(static_cast<long>(s));
    }
    // A joined run takes the new index of the old section it joined, which stays since it holds a
    // staying neighbour.
    for (std::size_t r = 0; r < runs.size(); ++r)
        if (!runs[r].apart) runSection[r] = newIndexOf[static_cast<std::size_t>(runs[r].target)];
    auto placedBefore = [&](const Placement& v, const Ptr& x) { return compare(v, placed_.at(x.get())) < 0; };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        for (std::size_t i = runs[r].first; i < runs[r].last; ++i) {
            Coming& c = coming[i];
            c.section = static_cast<std::size_t>(runSection[r]);
            auto& rows = next[c.section].objects;
            // upper_bound puts each after the entries it ties with; the objects come in sorted
            // order, so ties keep that order.
            rows.insert(std::upper_bound(rows.begin(), rows.end(), c.placement, placedBefore), c.object);
            objects_.insert(std::upper_bound(objects_.begin(), objects_.end(), c.placement, placedBefore), c.object);
            // The placement is recorded only after both inserts, as the searches read placed_ only
            // for entries already listed.
            placed_[c.object.get()] = c.placement;
        }
    }
    sections_ = std::move(next);
    // Rows are read once all inserts are done, since a later insert shifts earlier ones in its
    // section.
    for (auto& c : coming) {
        const auto& rows = sections_[c.section].objects;
        auto it = std::lower_bound(rows.begin(), rows.end(), c.placement,
                                   [&](const Ptr& x, const Placement& v) { return compare(placed_.at(x.get()), v) < 0; });
        while (it != rows.end() && it->get() != c.object.get()) ++it;
        c.row = static_cast<std::size_t>(it - rows.begin());
    }

    // The reports, numbered as a table view applies them.
    struct ObjectChange {
        Ptr object;
        std::optional<IndexPath> from, to;
    };
    std::vector<ObjectChange> deletes, inserts, moves, updates;
    std::unordered_set<const ManagedObject*> cameBack;
    for (const auto& c : coming) cameBack.insert(c.object.get());
    // An object that left without coming back is deleted at its old path.
    for (const auto& l : leaving)
        if (!cameBack.count(l.object.get())) deletes.push_back({l.object, IndexPath{l.section, l.row}, std::nullopt});
    // Objects that stay in their section keep their place unless they passed one that stays,
    // or one of the others that came back beside them.
    std::map<std::size_t, std::vector<std::size_t>> leftRows, cameRows;  // by old and new section
    for (const auto& l : leaving) leftRows[l.section].push_back(l.row);
    for (const auto& c : coming) cameRows[c.section].push_back(c.row);
    for (auto& [s, rows] : cameRows) std::sort(rows.begin(), rows.end());
    std::map<std::pair<std::size_t, std::size_t>, std::vector<const Coming*>> gaps;
    for (const auto& c : coming) {
        const IndexPath to{c.section, c.row};
        if (!c.was) {
            inserts.push_back({c.object, std::nullopt, to});
            continue;
        }
        const IndexPath from{c.was->section, c.was->row};
        // A change of section is a move, or a delete and insert when its old section was deleted
        // or its new one is new; a revived section keeps its old index in origin, so objects
        // returning to it count as staying in their section.
        if (origin[c.section] != static_cast<long>(c.was->section)) {
            const bool oldGone = newIndexOf[c.was->section] < 0;
            if (oldGone || origin[c.section] < 0) {
                deletes.push_back({c.object, from, std::nullopt});
                inserts.push_back({c.object, std::nullopt, to});
            } else {
                moves.push_back({c.object, from, to});
            }
            continue;
        }
        const auto& left = leftRows[c.was->section];
        const auto& came = cameRows[c.section];
        // stayedBefore and staysBefore count staying objects ahead of it in the section, before
        // and after. Old rows a, b, c, d with b coming back after d: stayedBefore is 1 - 0 = 1,
        // staysBefore is 3 - 0 = 3, so b moves.
        const std::size_t stayedBefore =
            from.row - static_cast<std::size_t>(std::lower_bound(left.begin(), left.end(), from.row) - left.begin());
        const std::size_t staysBefore =
            to.row - static_cast<std::size_t>(std::lower_bound(came.begin(), came.end(), to.row) - came.begin());
        // Equal counts put it in the same gap between staying objects; objects sharing a gap are
        // settled together below.
        if (stayedBefore != staysBefore)
            moves.push_back({c.object, from, to});
        else
            gaps[{c.section, staysBefore}].push_back(&c);
    }
    for (auto& [key, members] : gaps) {
        std::sort(members.begin(), members.end(), [](const Coming* a, const Coming* b) { return a->row < b->row; });
        std::vector<std::size_t> oldRows;
        for (const Coming* c : members) oldRows.push_back(c->was->row);
        std::vector<bool> inPlace(members.size(), false);
        // Within a gap, the objects whose old rows form the longest increasing run keep their
        // place; the others move.
        for (auto i : longestIncreasing(oldRows)) inPlace[i] = true;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const Coming& c = *members[i];
            const IndexPath from{c.was->section, c.was->row}, to{c.section, c.row};
            // An in-place object reports an update only when the save listed it as updated.
            if (!inPlace[i])
                moves.push_back({c.object, from, to});
            else if (c.updated)
                updates.push_back({c.object, from, to});
        }
    }
    std::vector<std::size_t> insertedSections;
    for (std::size_t s = 0; s < sections_.size(); ++s)
        if (origin[s] < 0) insertedSections.push_back(s);
    if (deletedSections.empty() && insertedSections.empty() && deletes.empty() && inserts.empty() && moves.empty() &&
        updates.empty())
        return true;
    auto byFrom = [](const ObjectChange& a, const ObjectChange& b) {
        return std::pair(a.from->section, a.from->row) < std::pair(b.from->section, b.from->row);
    };
    auto byTo = [](const ObjectChange& a, const ObjectChange& b) {
        return std::pair(a.to->section, a.to->row) < std::pair(b.to->section, b.to->row);
    };
    // byFrom reads from and byTo reads to, which every delete and every insert, move or update
    // carries.
    std::sort(deletes.begin(), deletes.end(), byFrom);
    std::sort(inserts.begin(), inserts.end(), byTo);
    std::sort(moves.begin(), moves.end(), byTo);
    std::sort(updates.begin(), updates.end(), byTo);
    auto delegate = delegate_.lock();
    // With no delegate the list is still patched, and true keeps contextDidSave from fetching.
    if (!delegate) return true;
    delegate->controllerWillChangeContent(*this);
    // The old sections are gone from here on; a deleted section is described by its name.
    for (std::size_t i = 0; i < deletedSections.size(); ++i) {
        SectionInfo gone;
        gone.name = deletedNames[i];
        delegate->didChangeSection(*this, gone, deletedSections[i], ChangeType::Delete);
    }
    for (auto index : insertedSections) delegate->didChangeSection(*this, sections_[index], index, ChangeType::Insert);
    for (const auto& c : deletes) delegate->didChangeObject(*this, c.object, c.from, ChangeType::Delete, c.to);
    for (const auto& c : inserts) delegate->didChangeObject(*this, c.object, c.from, ChangeType::Insert, c.to);
    for (const auto& c : moves) delegate->didChangeObject(*this, c.object, c.from, ChangeType::Move, c.to);
    for (const auto& c : updates) delegate->didChangeObject(*this, c.object, c.from, ChangeType::Update, c.to);
    delegate->controllerDidChangeContent(*this);
    return true;
}

}  // namespace store
