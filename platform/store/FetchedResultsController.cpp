#include "platform/store/FetchedResultsController.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Threading.h"

namespace store {

namespace {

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
    for (const auto& s : sections) keys.emplace_back(s.name, seen[s.name]++);
    return keys;
}

// Positions (in the input) of one longest strictly increasing subsequence.
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& seq) {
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
    if (!context) return nullptr;
    return std::shared_ptr<FetchedResultsController>(
        new FetchedResultsController(std::move(request), std::move(context), std::move(sectionNameKeyPath)));
}

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                                                   std::string keyPath)
    : request_(std::move(request)), context_(std::move(context)), keyPath_(std::move(keyPath)) {}

std::string FetchedResultsController::sectionName(const ManagedObject& o) const {
    if (keyPath_.empty()) return "";
    return textOf(o.valueForKey(keyPath_));
}

std::vector<SectionInfo> FetchedResultsController::buildSections(const std::vector<Ptr>& objects) {
    std::vector<SectionInfo> out;
    auto delegate = delegate_.lock();
    for (const auto& o : objects) {
        std::string name = sectionName(*o);
        if (out.empty() || out.back().name != name) {
            SectionInfo s;
            s.name = name;
            std::optional<std::string> t;
            if (delegate) t = delegate->sectionIndexTitleForSectionName(*this, name);
            s.indexTitle = t ? *t : defaultIndexTitle(name);
            out.push_back(std::move(s));
        }
        out.back().objects.push_back(o);
    }
    return out;
}

bool FetchedResultsController::performFetch(Error* error) {
    assertMainThread("performFetch");
    Error err;
    objects_ = context_->fetchInternal(request_, &err, nullptr);
    sections_ = err ? std::vector<SectionInfo>{} : buildSections(objects_);
    if (err) objects_.clear();
    if (!fetched_) {
        fetched_ = true;
        context_->addObserver(shared_from_this());
    }
    if (err && error) *error = err;
    return !err;
}

FetchedResultsController::Ptr FetchedResultsController::objectAtIndexPath(const IndexPath& path) const {
    if (path.section >= sections_.size() || path.row >= sections_[path.section].objects.size()) return nullptr;
    return sections_[path.section].objects[path.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObject* object) const {
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].objects.size(); ++r)
            if (sections_[s].objects[r].get() == object) return IndexPath{s, r};
    return std::nullopt;
}

std::vector<std::string> FetchedResultsController::sectionIndexTitles() const {
    std::vector<std::string> out;
    for (const auto& s : sections_)
        if (std::find(out.begin(), out.end(), s.indexTitle) == out.end()) out.push_back(s.indexTitle);
    return out;
}

std::optional<std::size_t> FetchedResultsController::sectionForSectionIndexTitle(const std::string& title,
                                                                                 std::size_t /*atIndex*/) const {
    for (std::size_t s = 0; s < sections_.size(); ++s)
        if (sections_[s].indexTitle == title) return s;
    return std::nullopt;
}

void FetchedResultsController::contextDidSave(const std::unordered_set<const ManagedObject*>& updatedInSave) {
    std::vector<ManagedObject*> refreshed;
    Error err;
    std::vector<Ptr> objects = context_->fetchInternal(request_, &err, &refreshed);
    if (err) return;  // keep showing what we had
    std::vector<SectionInfo> sections = buildSections(objects);

    std::unordered_set<const ManagedObject*> updated(updatedInSave.begin(), updatedInSave.end());
    for (auto* o : refreshed) updated.insert(o);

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
        std::sort(inOld.begin(), inOld.end(), [](const auto& a, const auto& b) { return a.first.row < b.first.row; });
        std::vector<std::size_t> seq;
        for (const auto& p : inOld) seq.push_back(p.second);
        auto keep = longestIncreasing(seq);
        std::vector<bool> stable(seq.size(), false);
        for (auto i : keep) stable[i] = true;
        for (std::size_t i = 0; i < inOld.size(); ++i) {
            const auto& o = sections[ns].objects[inOld[i].second];
            IndexPath to{ns, inOld[i].second};
            if (!stable[i])
                moves.push_back({o, inOld[i].first, to, ChangeType::Move});
            else if (updated.count(o.get()))
                updates.push_back({o, inOld[i].first, to, ChangeType::Update});
        }
    }

    sections_ = std::move(sections);
    objects_ = std::move(objects);
    if (sectionChanges.empty() && insertedSections.empty() && deletes.empty() && inserts.empty() && moves.empty() &&
        updates.empty())
        return;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // The old sections are gone from here on; a deleted section is described by its name.
    delegate->controllerWillChangeContent(*this);
    for (auto [index, type] : sectionChanges) {
        SectionInfo gone;
        gone.name = oldKeys[index].first;
        delegate->didChangeSection(*this, gone, index, type);
    }
    for (auto index : insertedSections) delegate->didChangeSection(*this, sections_[index], index, ChangeType::Insert);
    for (const auto& c : deletes) delegate->didChangeObject(*this, c.object, c.from, c.type, c.to);
    for (const auto& c : inserts) delegate->didChangeObject(*this, c.object, c.from, c.type, c.to);
    for (const auto& c : moves) delegate->didChangeObject(*this, c.object, c.from, c.type, c.to);
    for (const auto& c : updates) delegate->didChangeObject(*this, c.object, c.from, c.type, c.to);
    delegate->controllerDidChangeContent(*this);
}

}  // namespace store
