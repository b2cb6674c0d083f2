#pragma once
// Interface files: JSON resources (resources/ui/<name>.json) that describe one view tree
// (a view or a table cell with its subviews) and name the views the owner wants to hold
// ("outlet": "name"). Loading builds the whole tree, checks every outlet with the owner,
// and only then binds them: a file with any fault gives nothing and binds nothing, and
// its fault is logged with the file's name.
//
// An object: {"type": "Label", "frame": [x, y, w, h], "autoresizingMask": ["flexibleWidth"],
// "tag": 3, "hidden": false, "alpha": 1, "backgroundColor": "white" or [r, g, b, a],
// "userInteractionEnabled": true, "clipsToBounds": false, "outlet": "title",
// "subviews": [...], and the properties of its type}. Types: View, Label, Button,
// ImageView, ActivityIndicatorView, Switch, Slider, ProgressView, TextField, SearchBar,
// SegmentedControl ("segments": ["title", {"image": "name.png"}, ...]), Toolbar ("items":
// [{"title"|"image"|"systemItem"|"customView": {an object}, "style", "width", "tag",
// "enabled", "outlet"}, ...]), TableViewCell (whose subviews go into its content view), and
// the types registered from outside. Unknown keys are faults, so that a misspelt property
// never passes silently.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

namespace ui {

// What an interface file binds its outlets to. The loader asks acceptsOutlet for every
// outlet first; bindOutlet is called only once the whole file has been accepted.
class OutletOwner {
public:
    virtual ~OutletOwner() = default;
    // True when the owner has an outlet of this name that can hold this view.
    virtual bool acceptsOutlet(const std::string& name, const View& view) const = 0;
    virtual void bindOutlet(const std::string& name, const std::shared_ptr<View>& view) = 0;
    // The same for the bar button items of a toolbar.
    virtual bool acceptsItemOutlet(const std::string& /*name*/) const { return false; }
    virtual void bindItemOutlet(const std::string& /*name*/, const std::shared_ptr<BarButtonItem>& /*item*/) {}
};

// An owner made of named slots: outlet("title", title_) binds a shared_ptr<Label> member.
// The slots must outlive the table (they are usually members beside it).
class OutletTable : public OutletOwner {
public:
    template <class T>
    void outlet(const std::string& name, std::shared_ptr<T>& slot) {
        Slot s;
        s.accepts = [](const View& v) {
            // A slot of View itself takes every view (a cast to it would only compare a reference with null).
            if constexpr (std::is_base_of_v<T, View>)
                return true;
            else
                return dynamic_cast<const T*>(&v) != nullptr;
        };
        s.bind = [&slot](const std::shared_ptr<View>& v) { slot = std::dynamic_pointer_cast<T>(v); };
        slots_[name] = std::move(s);
    }
    // A bar button item of a toolbar.
    void outlet(const std::string& name, std::shared_ptr<BarButtonItem>& slot) { items_[name] = &slot; }
    bool acceptsOutlet(const std::string& name, const View& view) const override;
    void bindOutlet(const std::string& name, const std::shared_ptr<View>& view) override;
    bool acceptsItemOutlet(const std::string& name) const override { return items_.count(name) > 0; }
    void bindItemOutlet(const std::string& name, const std::shared_ptr<BarButtonItem>& item) override {
        if (auto it = items_.find(name); it != items_.end()) *it->second = item;
    }

private:
    struct Slot {
        std::function<bool(const View&)> accepts;
        std::function<void(const std::shared_ptr<View>&)> bind;
    };
    std::map<std::string, Slot> slots_;
    std::map<std::string, std::shared_ptr<BarButtonItem>*> items_;
};

// The tree of resources/ui/<name>.json (or of <folder>/<name>.json under a test's search
// folder), its outlets bound to the owner (which may be null when the file names none).
// Null, with a log line naming the file and the fault, when the name is not a safe file
// name, the file is missing or not JSON, or anything in it is wrong.
std::shared_ptr<View> loadInterfaceFile(const std::string& name, OutletOwner* owner);
// The same for a file whose top object is a TableViewCell: what a table's data source
// calls when the reuse pool has no cell.
std::shared_ptr<TableViewCell> loadCellFromInterfaceFile(const std::string& name, OutletOwner* owner);

// Types that live outside this layer (the web view) register their maker here; their
// properties in a file are the common ones. Answers true, so that a namespace-level
// constant can register at start-up.
bool registerInterfaceFileType(const std::string& type, std::function<std::shared_ptr<View>()> make);

// Tests point the loader at their own folder; an empty folder restores resources/ui.
void setInterfaceFileSearchFolder(const std::string& folder);

}  // namespace ui
