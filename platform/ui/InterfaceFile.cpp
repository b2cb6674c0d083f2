/*
 * Builds a view tree from a JSON interface file and binds its named outlets on an owner. load
 * resolves the file under the search folder or the bundle's ui resources, reads it with a size
 * cap, parses it and hands the root object to Builder. Builder recurses through objects: make
 * creates the view for its type, common and specific apply the keys that class accepts through
 * Props, and noOthers then rejects any key left unread. Only the first fault is kept, with a slash
 * path into the document. Outlets are gathered during the build and bound only after every one has
 * passed its checks.
 */
#include "platform/ui/InterfaceFile.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RegularFile.h"
#include "platform/graphics/NamedImages.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

namespace ui {

// True only when a slot of that name exists and its own accepts check passes for this view.
bool OutletTable::acceptsOutlet(const std::string& name, const View& view) const {
    auto it = slots_.find(name);
    return it != slots_.end() && it->second.accepts(view);
}

// A name with no slot binds nothing.
void OutletTable::bindOutlet(const std::string& name, const std::shared_ptr<View>& view) {
    auto it = slots_.find(name);
    if (it != slots_.end()) it->second.bind(view);
}

namespace {

// Created on first use, so registrations made during other static initialisation still land in the
// same map; each entry makes a fresh view for its type name.
std::map<std::string, std::function<std::shared_ptr<View>()>>& registeredTypes() {
    static std::map<std::string, std::function<std::shared_ptr<View>()>> types;
    return types;
}

using nlohmann::json;

// Interface files are small; anything bigger or deeper is not one of ours.
constexpr std::streamsize kMaxFileBytes = 1 << 20;
// build refuses an object whose depth is above this, with the root at depth 0, which bounds
// recursion through subviews and custom views.
constexpr int kMaxDepth = 32;

// Empty means the ui folder of the bundle's resources; setInterfaceFileSearchFolder sets it.
std::string& searchFolder() {
    static std::string folder;
    return folder;
}

// Ordered name/value pairs: lookups scan them in order, and error messages list the names in the
// same order.
template <class E>
using Choices = std::vector<std::pair<const char*, E>>;

// A list may name several of these; flags ORs their bits together.
const Choices<unsigned> kAutoresizing = {
    {"flexibleLeftMargin", FlexibleLeftMargin}, {"flexibleWidth", FlexibleWidth},
    {"flexibleRightMargin", FlexibleRightMargin}, {"flexibleTopMargin", FlexibleTopMargin},
    {"flexibleHeight", FlexibleHeight}, {"flexibleBottomMargin", FlexibleBottomMargin},
};
// The names a colour key may take; the array form of a colour is handled separately in
// Props::color.
const Choices<graphics::Color> kColors = {
    {"clear", graphics::Color::clearColor()}, {"black", graphics::Color::blackColor()},
    {"white", graphics::Color::whiteColor()}, {"darkGray", graphics::Color::darkGrayColor()},
    {"gray", graphics::Color::grayColor()}, {"lightGray", graphics::Color::lightGrayColor()},
    {"red", graphics::Color::redColor()}, {"blue", graphics::Color::blueColor()},
    {"viewFlipsideBackground", graphics::Color::viewFlipsideBackgroundColor()},
    {"scrollViewTexturedBackground", graphics::Color::scrollViewTexturedBackgroundColor()},
    {"groupTableViewBackground", graphics::Color::groupTableViewBackgroundColor()},
};
const Choices<TextAlignment> kAlignments = {
    {"left", TextAlignment::Left}, {"center", TextAlignment::Center}, {"right", TextAlignment::Right}};
const Choices<ContentMode> kContentModes = {
    {"scaleToFill", ContentMode::ScaleToFill}, {"scaleAspectFit", ContentMode::ScaleAspectFit},
    {"scaleAspectFill", ContentMode::ScaleAspectFill}, {"redraw", ContentMode::Redraw},
    {"center", ContentMode::Center}, {"top", ContentMode::Top}, {"bottom", ContentMode::Bottom},
    {"left", ContentMode::Left}, {"right", ContentMode::Right}};
// Read by make rather than specific, since a button's type is fixed when it is created.
const Choices<Button::Type> kButtonTypes = {
    {"custom", Button::Type::Custom}, {"roundedRect", Button::Type::RoundedRect},
    {"detailDisclosure", Button::Type::DetailDisclosure}, {"infoLight", Button::Type::InfoLight},
    {"infoDark", Button::Type::InfoDark}, {"contactAdd", Button::Type::ContactAdd}};
const Choices<ActivityIndicatorView::Style> kSpinnerStyles = {
    {"whiteLarge", ActivityIndicatorView::Style::WhiteLarge}, {"white", ActivityIndicatorView::Style::White},
    {"gray", ActivityIndicatorView::Style::Gray}};
const Choices<ProgressView::Style> kProgressStyles = {
    {"default", ProgressView::Style::Default}, {"bar", ProgressView::Style::Bar}};
const Choices<TableViewCellStyle> kCellStyles = {
    {"default", TableViewCellStyle::Default}, {"value1", TableViewCellStyle::Value1},
    {"value2", TableViewCellStyle::Value2}, {"subtitle", TableViewCellStyle::Subtitle}};
const Choices<TableViewCellAccessoryType> kAccessories = {
    {"none", TableViewCellAccessoryType::None},
    {"disclosureIndicator", TableViewCellAccessoryType::DisclosureIndicator},
    {"detailDisclosureButton", TableViewCellAccessoryType::DetailDisclosureButton},
    {"checkmark", TableViewCellAccessoryType::Checkmark}};
const Choices<TableViewCellSelectionStyle> kSelectionStyles = {
    {"none", TableViewCellSelectionStyle::None}, {"blue", TableViewCellSelectionStyle::Blue},
    {"gray", TableViewCellSelectionStyle::Gray}};

const Choices<TextBorderStyle> kBorderStyles = {
    {"none", TextBorderStyle::None}, {"line", TextBorderStyle::Line}, {"bezel", TextBorderStyle::Bezel},
    {"roundedRect", TextBorderStyle::RoundedRect}};
const Choices<TextFieldViewMode> kViewModes = {
    {"never", TextFieldViewMode::Never}, {"whileEditing", TextFieldViewMode::WhileEditing},
    {"unlessEditing", TextFieldViewMode::UnlessEditing}, {"always", TextFieldViewMode::Always}};
const Choices<KeyboardType> kKeyboards = {
    {"default", KeyboardType::Default}, {"asciiCapable", KeyboardType::ASCIICapable},
    {"numbersAndPunctuation", KeyboardType::NumbersAndPunctuation}, {"url", KeyboardType::URL},
    {"numberPad", KeyboardType::NumberPad}, {"emailAddress", KeyboardType::EmailAddress}};
const Choices<ReturnKeyType> kReturnKeys = {
    {"default", ReturnKeyType::Default}, {"go", ReturnKeyType::Go}, {"next", ReturnKeyType::Next},
    {"search", ReturnKeyType::Search}, {"done", ReturnKeyType::Done}};
const Choices<SegmentedControl::Style> kSegmentStyles = {
    {"plain", SegmentedControl::Style::Plain}, {"bordered", SegmentedControl::Style::Bordered},
    {"bar", SegmentedControl::Style::Bar}, {"bezeled", SegmentedControl::Style::Bezeled}};
const Choices<BarStyle> kBarStyles = {
    {"default", BarStyle::Default}, {"black", BarStyle::Black}, {"blackTranslucent", BarStyle::BlackTranslucent}};
const Choices<BarButtonItem::Style> kItemStyles = {
    {"plain", BarButtonItem::Style::Plain}, {"bordered", BarButtonItem::Style::Bordered},
    {"done", BarButtonItem::Style::Done}};
using SI = BarButtonItem::SystemItem;
// Used by items; each name makes a bar button item of that system kind.
const Choices<SI> kSystemItems = {
    {"done", SI::Done}, {"cancel", SI::Cancel}, {"edit", SI::Edit}, {"save", SI::Save}, {"add", SI::Add},
    {"flexibleSpace", SI::FlexibleSpace}, {"fixedSpace", SI::FixedSpace}, {"compose", SI::Compose},
    {"reply", SI::Reply}, {"action", SI::Action}, {"organize", SI::Organize}, {"bookmarks", SI::Bookmarks},
    {"search", SI::Search}, {"refresh", SI::Refresh}, {"stop", SI::Stop}, {"camera", SI::Camera},
    {"trash", SI::Trash}, {"play", SI::Play}, {"pause", SI::Pause}, {"rewind", SI::Rewind},
    {"fastForward", SI::FastForward}};

template <class E>
std::string choiceNames(const Choices<E>& choices) {
    std::string names;
    // Joins the names with a comma and a space, e.g. left, center and right give "left, center,
    // right", for use in error messages.
    for (const auto& [name, value] : choices) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

// One object of the file: reads its keys by name, remembers which were read (the rest are
// faults), and records the first fault with the object's place in the file.
class Props {
public:
    // error is the Builder's string, shared by reference with every Props, so the first fault
    // anywhere in the file is the one kept. Only a reference to the object is stored, so the json
    // must outlive this Props.
    Props(const json& object, std::string where, std::string& error)
        : object_(object), where_(std::move(where)), error_(error) {}

    const std::string& where() const { return where_; }
    bool fail(const std::string& key, const std::string& what) {
        // Once an error exists later faults are dropped. Example: where "/subviews/0" and key
        // "frame" give "/subviews/0/frame: expected [x, y, width, height]"; at the root where is
        // empty, giving "/frame: ...".
        if (error_.empty()) error_ = (where_.empty() ? "" : where_) + "/" + key + ": " + what;
        return false;
    }
    // The key is marked used even if its value then fails a check, so noOthers reports only keys
    // that no reader asked for.
    const json* take(const std::string& key) {
        auto it = object_.find(key);
        if (it == object_.end()) return nullptr;
        used_.insert(key);
        return &*it;
    }

    template <class F>
    bool boolean(const std::string& key, F apply) {
        const json* v = take(key);
        if (!v) return true;
        if (!v->is_boolean()) return fail(key, "expected true or false");
        apply(v->get<bool>());
        return true;
    }
    template <class F>
    bool number(const std::string& key, double lo, double hi, F apply) {
        const json* v = take(key);
        if (!v) return true;
        if (!v->is_number()) return fail(key, "expected a number");
        // get<double> also reads integers; NaN and infinity are refused before the range test.
        double d = v->get<double>();
        if (!std::isfinite(d) || d < lo || d > hi)
            return fail(key, "expected a number from " + format(lo) + " to " + format(hi));
        apply(d);
        return true;
    }
    template <class F>
    bool integer(const std::string& key, F apply) {
        const json* v = take(key);
        if (!v) return true;
        if (!v->is_number_integer()) return fail(key, "expected a whole number");
        // Read as long long so that values beyond int are refused instead of wrapped, e.g.
        // 3000000000; a value written 1.0 is a JSON float and already failed the integer test.
        auto i = v->get<long long>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            return fail(key, "number out of range");
        apply(int(i));
        return true;
    }
    template <class F>
    bool string(const std::string& key, F apply) {
        const json* v = take(key);
        if (!v) return true;
        if (!v->is_string()) return fail(key, "expected a string");
        apply(v->get<std::string>());
        return true;
    }
    template <class E, class F>
    bool choice(const std::string& key, const Choices<E>& choices, F apply) {
        const json* v = take(key);
        if (!v) return true;
        // A non-string value falls through to the same fault as an unknown name.
        if (v->is_string()) {
            for (const auto& [name, value] : choices) {
                // Compares the json value against the name as a string, so only an exact,
                // case-sensitive match counts.
                if (*v == name) {
                    apply(value);
                    return true;
                }
            }
        }
        return fail(key, "expected one of " + choiceNames(choices));
    }
    template <class F>
    bool color(const std::string& key, F apply) {
        const json* v = take(key);
        if (!v) return true;
        if (v->is_string()) {
            for (const auto& [name, value] : kColors) {
                if (*v == name) {
                    apply(value);
                    return true;
                }
            }
            return fail(key, "unknown colour " + v->dump());
        }
        // Three components leave alpha at 1, e.g. [1, 0.5, 0] gives rgba(1, 0.5, 0, 1); each
        // component must be a number from 0 to 1.
        if (v->is_array() && (v->size() == 3 || v->size() == 4)) {
            double c[4] = {0, 0, 0, 1};
            for (size_t i = 0; i < v->size(); ++i) {
                const json& e = (*v)[i];
                if (!e.is_number() || e.get<double>() < 0 || e.get<double>() > 1) {
                    return fail(key, "colour components are numbers from 0 to 1");
                }
                c[i] = e.get<double>();
            }
            apply(graphics::Color::rgba(c[0], c[1], c[2], c[3]));
            return true;
        }
        return fail(key, "expected a colour name or [red, green, blue(, alpha)]");
    }
    template <class F>
    bool rect(const std::string& key, F apply) {
        const json* v = take(key);
        if (!v) return true;
        if (!v->is_array() || v->size() != 4) return fail(key, "expected [x, y, width, height]");
        double d[4];
        for (size_t i = 0; i < 4; ++i) {
            const json& e = (*v)[i];
            if (!e.is_number() || !std::isfinite(e.get<double>())) return fail(key, "expected [x, y, width, height]");
            d[i] = e.get<double>();
        }
        // x and y may be negative; only width and height must be zero or more.
        if (d[2] < 0 || d[3] < 0) return fail(key, "width and height cannot be negative");
        apply(graphics::Rect{d[0], d[1], d[2], d[3]});
        return true;
    }
    template <class F>
    bool flags(const std::string& key, const Choices<unsigned>& choices, F apply) {
        const json* v = take(key);
        if (!v) return true;
        if (!v->is_array()) return fail(key, "expected a list of " + choiceNames(choices));
        // An empty list applies a mask of 0.
        unsigned mask = 0;
        for (const json& e : *v) {
            bool found = false;
            for (const auto& [name, value] : choices) {
                // Every entry with that name is ORed in; a name listed twice just sets the same
                // bit again.
                if (e == name) {
                    mask |= value;
                    found = true;
                }
            }
            if (!found) return fail(key, "unknown flag " + e.dump() + " (expected " + choiceNames(choices) + ")");
        }
        apply(mask);
        return true;
    }
    // The first key nobody read.
    bool noOthers() {
        // Must run after every reader for this object, since it fails on the first key not yet
        // taken, in the json object's iteration order.
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            if (!used_.count(it.key())) return fail(it.key(), "unknown property");
        }
        return true;
    }

private:
    // Default stream formatting, so 500 prints as 500 and 1e12 as 1e+12 in range messages.
    static std::string format(double d) {
        std::ostringstream s;
        s << d;
        return s.str();
    }
    const json& object_;
    std::string where_;
    std::string& error_;
    std::set<std::string> used_;
};

// One outlet found during the build; a view outlet sets view, an item outlet sets item, and where
// locates it for error messages.
struct Outlet {
    std::string name;
    std::string type;
    std::string where;
    std::shared_ptr<View> view;
    std::shared_ptr<BarButtonItem> item;  // an item's outlet instead of a view's
};

// Walks the parsed document and creates views; load uses a fresh Builder for each file, and error
// holds the first fault or stays empty.
class Builder {
public:
    std::string error;
    std::vector<Outlet> outlets;

    // Order matters: type is read first so make can take constructor keys, then outlet, common and
    // the type's own keys; subviews is taken before noOthers so it is not flagged as unknown, and
    // children are built only after the parent's own keys pass.
    std::shared_ptr<View> build(const json& object, const std::string& where, int depth) {
        if (!object.is_object()) return failed(where, "expected an object");
        if (depth > kMaxDepth) return failed(where, "nested too deeply");
        Props p(object, where, error);
        const json* typeValue = p.take("type");
        if (!typeValue) return failed(where, "no \"type\"");
        if (!typeValue->is_string()) return failed(where + "/type", "expected a string");
        const std::string type = typeValue->get<std::string>();

        std::shared_ptr<View> view = make(type, p);
        if (!view) {
            // make may already have recorded a fault, such as a bad buttonType; otherwise the type
            // is unknown.
            if (error.empty()) failed(where + "/type", "unknown type \"" + type + "\"");
            return nullptr;
        }
        // The outlet is recorded before the view's other keys are checked; if the build fails
        // afterwards, load refuses the file and none of the outlets is bound.
        if (!p.string("outlet", [&](const std::string& name) { outlets.push_back({name, type, where, view, nullptr}); }))
            return nullptr;
        if (!common(p, *view) || !specific(type, p, view, depth)) return nullptr;
        const json* subviews = p.take("subviews");
        if (!p.noOthers()) return nullptr;
        if (subviews) {
            if (!subviews->is_array()) return failed(where + "/subviews", "expected a list of objects");
            // A cell's subviews go where the platform puts them: into its content view.
            auto cell = std::dynamic_pointer_cast<TableViewCell>(view);
            View& parent = cell ? *cell->contentView() : *view;
            for (size_t i = 0; i < subviews->size(); ++i) {
                // Child paths extend the parent's, e.g. "/subviews/2" then
                // "/subviews/2/subviews/0"; a child that fails stops the whole build.
                auto child = build((*subviews)[i], where + "/subviews/" + std::to_string(i), depth + 1);
                if (!child) return nullptr;
                parent.addSubview(child);
            }
        }
        return view;
    }

private:
    // Returns nullptr_t so callers can return it directly from functions yielding shared_ptr; an
    // empty root path is shown as "/".
    std::nullptr_t failed(const std::string& where, const std::string& what) {
        if (error.empty()) error = (where.empty() ? "/" : where) + ": " + what;
        return nullptr;
    }

    // Makes the view of a type, reading what its constructor needs.
    std::shared_ptr<View> make(const std::string& type, Props& p) {
        // Keys needed by a constructor (buttonType, style, reuseIdentifier) are taken here, before
        // common runs, so they count as used.
        if (type == "View") return View::make();
        if (type == "Label") return View::make<Label>();
        if (type == "ImageView") return View::make<ImageView>();
        if (type == "Switch") return View::make<Switch>();
        if (type == "Slider") return View::make<Slider>();
        if (type == "Button") {
            Button::Type t = Button::Type::Custom;
            if (!p.choice("buttonType", kButtonTypes, [&](Button::Type v) { t = v; })) return nullptr;
            return Button::withType(t);
        }
        if (type == "ActivityIndicatorView") {
            auto s = ActivityIndicatorView::Style::White;
            if (!p.choice("style", kSpinnerStyles, [&](auto v) { s = v; })) return nullptr;
            return View::make<ActivityIndicatorView>(s);
        }
        if (type == "ProgressView") {
            auto s = ProgressView::Style::Default;
            if (!p.choice("style", kProgressStyles, [&](auto v) { s = v; })) return nullptr;
            return View::make<ProgressView>(s);
        }
        if (type == "TextField") return View::make<TextField>();
        if (type == "SearchBar") return View::make<SearchBar>();
        if (type == "SegmentedControl") return View::make<SegmentedControl>();
        if (type == "Toolbar") return View::make<Toolbar>();
        if (type == "TableViewCell") {
            auto s = TableViewCellStyle::Default;
            std::string identifier;
            if (!p.choice("style", kCellStyles, [&](auto v) { s = v; })) return nullptr;
            if (!p.string("reuseIdentifier", [&](const std::string& v) { identifier = v; })) return nullptr;
            return View::make<TableViewCell>(s, identifier);
        }
        // Registered types are looked up only after every built-in name, so a registration under a
        // built-in name is never reached.
        if (auto found = registeredTypes().find(type); found != registeredTypes().end()) return found->second();
        return nullptr;
    }

    static bool common(Props& p, View& v) {
        // Applied in this order to every view; && stops at the first fault, leaving later keys
        // unread, which does no harm because the error is already set.
        return p.rect("frame", [&](const graphics::Rect& r) { v.setFrame(r); }) &&
               p.flags("autoresizingMask", kAutoresizing, [&](unsigned m) { v.setAutoresizingMask(m); }) &&
               p.integer("tag", [&](int t) { v.setTag(t); }) &&
               p.boolean("hidden", [&](bool h) { v.setHidden(h); }) &&
               p.number("alpha", 0, 1, [&](double a) { v.setAlpha(a); }) &&
               p.color("backgroundColor", [&](const graphics::Color& c) { v.setBackgroundColor(c); }) &&
               p.boolean("userInteractionEnabled", [&](bool e) { v.setUserInteractionEnabled(e); }) &&
               p.boolean("clipsToBounds", [&](bool c) { v.setClipsToBounds(c); }) &&
               p.choice("contentMode", kContentModes, [&](ContentMode m) { v.setContentMode(m); });
    }

    static bool control(Props& p, Control& c) {
        // Shared by the control types: enabled and selected.
        return p.boolean("enabled", [&](bool e) { c.setEnabled(e); }) &&
               p.boolean("selected", [&](bool s) { c.setSelected(s); });
    }

    bool image(Props& p, const std::function<void(std::shared_ptr<graphics::Image>, const std::string&)>& apply) {
        // The callback cannot return false, so a missing image is recorded with fail and the
        // error.empty() test turns it into a false result.
        return p.string("image", [&](const std::string& name) {
            auto img = graphics::imageNamed(name);
            if (!img) {
                p.fail("image", "no image named \"" + name + "\" in the resources");
                return;
            }
            apply(std::move(img), name);
        }) && error.empty();
    }

    // "fontSize" and "bold", each kept from the current font when absent.
    static bool font(Props& p, const graphics::Font& current, const std::function<void(const graphics::Font&)>& apply) {
        // A missing key keeps that part of the current font: fontSize 20 alone on a bold font
        // gives boldSystemFontOfSize(20), and bold false alone keeps the current size; with
        // neither key apply is not called.
        std::optional<double> size;
        std::optional<bool> bold;
        if (!p.number("fontSize", 1, 500, [&](double s) { size = s; }) || !p.boolean("bold", [&](bool b) { bold = b; }))
            return false;
        if (size || bold) {
            double s = size.value_or(current.pointSize());
            apply(bold.value_or(current.isBold()) ? graphics::Font::boldSystemFontOfSize(s)
                                                  : graphics::Font::systemFontOfSize(s));
        }
        return true;
    }

    bool segments(Props& p, SegmentedControl& control) {
        // Each segment is added at the current count, so list order is segment order; a string is
        // a plain title, an object needs exactly one of title or image.
        const json* list = p.take("segments");
        if (!list) return true;
        if (!list->is_array()) return p.fail("segments", "expected a list of titles or {\"image\": name} objects");
        for (size_t i = 0; i < list->size(); ++i) {
            const json& s = (*list)[i];
            int index = control.numberOfSegments();
            if (s.is_string()) {
                control.insertSegmentWithTitle(s.get<std::string>(), index);
                continue;
            }
            if (!s.is_object()) return p.fail("segments/" + std::to_string(i), "expected a title or an object");
            Props q(s, p.where() + "/segments/" + std::to_string(i), error);
            std::optional<std::string> title, imageName;
            bool ok = q.string("title", [&](const std::string& t) { title = t; }) &&
                      image(q, [&](auto, const std::string& name) { imageName = name; });
            if (!ok) return false;
            // Having both or neither fails, and the fault is reported under title.
            if (title.has_value() == imageName.has_value()) return q.fail("title", "a segment has a title or an image");
            if (title) control.insertSegmentWithTitle(*title, index);
            else control.insertSegmentWithImage(*imageName, index);
            // enabled and width are read after insertion because they address the new segment by
            // its index.
            ok = q.boolean("enabled", [&](bool e) { control.setEnabledForSegmentAtIndex(e, index); }) &&
                 q.number("width", 0, 10000, [&](double w) { control.setWidthForSegmentAtIndex(w, index); }) &&
                 q.noOthers();
            if (!ok) return false;
        }
        return true;
    }

    bool items(Props& p, Toolbar& toolbar, int depth) {
        const json* list = p.take("items");
        if (!list) return true;
        if (!list->is_array()) return p.fail("items", "expected a list of bar button items");
        // Items are set on the toolbar only when every one succeeds, so a fault leaves its items
        // untouched.
        std::vector<std::shared_ptr<BarButtonItem>> built;
        for (size_t i = 0; i < list->size(); ++i) {
            const std::string where = p.where() + "/items/" + std::to_string(i);
            const json& object = (*list)[i];
            if (!object.is_object()) {
                failed(where, "expected an object");
                return false;
            }
            Props q(object, where, error);
            std::shared_ptr<BarButtonItem> item;
            int kinds = 0;
            // title makes a bordered item and image a plain one; each source found adds one to
            // kinds.
            bool ok = q.string("title", [&](const std::string& t) {
                          item = BarButtonItem::withTitle(t, BarButtonItem::Style::Bordered);
                          ++kinds;
                      }) &&
                      image(q, [&](auto, const std::string& name) {
                          item = BarButtonItem::withImage(name, BarButtonItem::Style::Plain);
                          ++kinds;
                      }) &&
                      q.choice("systemItem", kSystemItems, [&](SI s) {
                          item = BarButtonItem::withSystemItem(s);
                          ++kinds;
                      });
            if (!ok) return false;
            if (const json* custom = q.take("customView")) {
                // A customView is a full view object built at depth + 1, so it shares the nesting
                // limit with subviews.
                auto view = build(*custom, where + "/customView", depth + 1);
                if (!view) return false;
                item = BarButtonItem::withCustomView(view);
                ++kinds;
            }
            // Exactly one source is allowed: title with systemItem counts 2 and fails, as does an
            // item with none; the fault is reported under title.
            if (kinds != 1) return q.fail("title", "an item has one of title, image, systemItem or customView");
            // An explicit style replaces the one chosen when the item was made.
            ok = q.choice("style", kItemStyles, [&](auto s) { item->setStyle(s); }) &&
                 q.number("width", 0, 10000, [&](double w) { item->setWidth(w); }) &&
                 q.integer("tag", [&](int t) { item->setTag(t); }) &&
                 q.boolean("enabled", [&](bool e) { item->setEnabled(e); }) &&
                 q.string("outlet", [&](const std::string& name) {
                     // item is non-null here, since kinds was just checked to be exactly one.
                     outlets.push_back({name, "bar button item", where, nullptr, item});
                 }) &&
                 q.noOthers();
            if (!ok) return false;
            built.push_back(item);
        }
        toolbar.setItems(std::move(built));
        return true;
    }

    bool specific(const std::string& type, Props& p, const std::shared_ptr<View>& view, int depth) {
        // Only the first branch whose cast succeeds runs, so the order of branches decides which
        // keys a view accepts; keys belonging to other branches stay unread and noOthers rejects
        // them.
        if (auto field = std::dynamic_pointer_cast<TextField>(view)) {
            return control(p, *field) && font(p, field->font(), [&](const auto& f) { field->setFont(f); }) &&
                   p.string("text", [&](const std::string& t) { field->setText(t); }) &&
                   p.string("placeholder", [&](const std::string& t) { field->setPlaceholder(t); }) &&
                   p.color("textColor", [&](const graphics::Color& c) { field->setTextColor(c); }) &&
                   p.choice("alignment", kAlignments, [&](TextAlignment a) { field->setTextAlignment(a); }) &&
                   p.choice("borderStyle", kBorderStyles, [&](auto b) { field->setBorderStyle(b); }) &&
                   p.choice("clearButtonMode", kViewModes, [&](auto m) { field->setClearButtonMode(m); }) &&
                   p.boolean("secureTextEntry", [&](bool s) { field->setSecureTextEntry(s); }) &&
                   p.choice("keyboardType", kKeyboards, [&](auto k) { field->setKeyboardType(k); }) &&
                   p.choice("returnKeyType", kReturnKeys, [&](auto r) { field->setReturnKeyType(r); }) &&
                   p.boolean("clearsOnBeginEditing", [&](bool c) { field->setClearsOnBeginEditing(c); });
        }
        if (auto bar = std::dynamic_pointer_cast<SearchBar>(view)) {
            return p.string("text", [&](const std::string& t) { bar->setText(t); }) &&
                   p.string("placeholder", [&](const std::string& t) { bar->setPlaceholder(t); }) &&
                   p.boolean("showsCancelButton", [&](bool s) { bar->setShowsCancelButton(s); }) &&
                   p.boolean("showsSearchResultsButton", [&](bool s) { bar->setShowsSearchResultsButton(s); });
        }
        if (auto segmented = std::dynamic_pointer_cast<SegmentedControl>(view)) {
            // The segments first, so that the selection names one of them.
            if (!control(p, *segmented) || !segments(p, *segmented)) return false;
            // The selection check below compares against numberOfSegments, which already counts
            // the segments read above.
            return p.choice("style", kSegmentStyles, [&](auto s) { segmented->setSegmentedControlStyle(s); }) &&
                   p.boolean("momentary", [&](bool m) { segmented->setMomentary(m); }) &&
                   p.integer("selectedSegmentIndex", [&](int i) {
                       // Accepts values from SegmentedControl::NoSegment up to one below the
                       // segment count, e.g. with 3 segments the value 3 is refused.
                       if (i < SegmentedControl::NoSegment || i >= segmented->numberOfSegments())
                           p.fail("selectedSegmentIndex", "no segment " + std::to_string(i));
                       else segmented->setSelectedSegmentIndex(i);
                   }) && error.empty();
        }
        if (auto toolbar = std::dynamic_pointer_cast<Toolbar>(view)) {
            return p.choice("barStyle", kBarStyles, [&](BarStyle s) { toolbar->setBarStyle(s); }) &&
                   p.boolean("translucent", [&](bool t) { toolbar->setTranslucent(t); }) &&
                   items(p, *toolbar, depth);
        }
        if (auto label = std::dynamic_pointer_cast<Label>(view)) {
            bool ok = font(p, label->font(), [&](const auto& f) { label->setFont(f); }) &&
                      p.string("text", [&](const std::string& t) { label->setText(t); }) &&
                      p.choice("alignment", kAlignments, [&](TextAlignment a) { label->setTextAlignment(a); }) &&
                      p.color("textColor", [&](const graphics::Color& c) { label->setTextColor(c); }) &&
                      p.integer("numberOfLines", [&](int n) { label->setNumberOfLines(n); }) &&
                      p.boolean("adjustsFontSizeToFitWidth", [&](bool a) { label->setAdjustsFontSizeToFitWidth(a); }) &&
                      p.number("minimumFontSize", 0, 500, [&](double s) { label->setMinimumFontSize(s); });
            return ok;
        }
        if (auto button = std::dynamic_pointer_cast<Button>(view)) {
            // The title font is applied to titleLabel but starts from titleFont, so a missing
            // fontSize or bold keeps what the button has.
            return control(p, *button) &&
                   font(p, button->titleFont(), [&](const auto& f) { button->titleLabel()->setFont(f); }) &&
                   p.string("title", [&](const std::string& t) { button->setTitle(t); }) &&
                   p.color("titleColor", [&](const graphics::Color& c) { button->setTitleColor(c); }) &&
                   image(p, [&](auto img, const std::string& name) { button->setImage(std::move(img), name); });
        }
        if (auto imageView = std::dynamic_pointer_cast<ImageView>(view)) {
            return image(p, [&](auto img, const std::string& name) { imageView->setImage(std::move(img), name); });
        }
        if (auto spinner = std::dynamic_pointer_cast<ActivityIndicatorView>(view)) {
            // Animation starts only after both keys pass, so hidesWhenStopped is already set when
            // startAnimating runs.
            bool animating = false;
            bool ok = p.boolean("hidesWhenStopped", [&](bool h) { spinner->setHidesWhenStopped(h); }) &&
                      p.boolean("animating", [&](bool a) { animating = a; });
            if (ok && animating) spinner->startAnimating();
            return ok;
        }
        if (auto toggle = std::dynamic_pointer_cast<Switch>(view)) {
            return control(p, *toggle) && p.boolean("on", [&](bool on) { toggle->setOn(on); });
        }
        if (auto slider = std::dynamic_pointer_cast<Slider>(view)) {
            // Keeps every slider number within plus or minus 1e12.
            const double big = 1e12;
            // The bounds first, so that the value is kept within them.
            return control(p, *slider) &&
                   p.number("minimumValue", -big, big, [&](double v) { slider->setMinimumValue(v); }) &&
                   p.number("maximumValue", -big, big, [&](double v) { slider->setMaximumValue(v); }) &&
                   p.number("value", -big, big, [&](double v) { slider->setValue(v); });
        }
        if (auto progress = std::dynamic_pointer_cast<ProgressView>(view)) {
            // Progress must lie from 0 to 1.
            return p.number("progress", 0, 1, [&](double v) { progress->setProgress(v); });
        }
        if (auto cell = std::dynamic_pointer_cast<TableViewCell>(view)) {
            return p.choice("accessoryType", kAccessories, [&](auto a) { cell->setAccessoryType(a); }) &&
                   p.choice("selectionStyle", kSelectionStyles, [&](auto s) { cell->setSelectionStyle(s); }) &&
                   p.string("text", [&](const std::string& t) { cell->textLabel()->setText(t); }) &&
                   p.string("detailText", [&](const std::string& t) {
                       // A cell whose style has no detail label refuses detailText rather than
                       // dropping it.
                       if (auto detail = cell->detailTextLabel()) detail->setText(t);
                       else p.fail("detailText", "a cell of the default style has no detail text");
                   }) && error.empty();
        }
        (void)type;
        // Views matching no branch, such as a plain View or a registered type, take no keys of
        // their own.
        return true;
    }
};

// Example: name "Settings" with no search folder set gives the bundle resources directory plus
// "/ui/Settings.json".
std::string fileFor(const std::string& name) {
    const std::string& folder = searchFolder();
    std::string base = folder.empty() ? foundation::bundle::resourcesDirectory() + "/ui" : folder;
    return base + "/" + name + ".json";
}

// The tree with its outlets bound, or null after logging why.
std::shared_ptr<View> load(const std::string& name, OutletOwner* owner, bool wantCell) {
    auto refuse = [&](const std::string& file, const std::string& reason) -> std::shared_ptr<View> {
        foundation::logLine("interface file " + file + ": " + reason);
        return nullptr;
    };
    // The name is checked with isSafeName before it is joined into a path.
    if (!foundation::paths::isSafeName(name)) return refuse("\"" + name + "\"", "not a safe file name");
    const std::string file = fileFor(name);
    try {
        std::string text;
        // Read with a cap of kMaxFileBytes; each outcome other than Read is logged with its own
        // reason.
        switch (foundation::readRegularFile(file, text, size_t(kMaxFileBytes))) {
            case foundation::FileRead::Read: break;
            case foundation::FileRead::Missing: return refuse(file, "no such file");
            case foundation::FileRead::NotRegular: return refuse(file, "not a regular file");
            case foundation::FileRead::TooLarge: return refuse(file, "too large for an interface file");
            case foundation::FileRead::Failed: return refuse(file, "cannot be read");
        }

        json document;
        try {
            document = json::parse(text);
        } catch (const json::parse_error& e) {
            // The message carries the byte offset of the fault.
            return refuse(file, std::string("not valid JSON (") + e.what() + ")");
        }

        Builder builder;
        // The root has an empty path, so its faults read as "/key: ...".
        auto root = builder.build(document, "", 0);
        if (!root) return refuse(file, builder.error);
        // The root's type is checked only after the full build; a tree whose root is not a cell is
        // discarded.
        if (wantCell && !std::dynamic_pointer_cast<TableViewCell>(root))
            return refuse(file, "/type: expected a TableViewCell");

        // Every outlet is checked before any is bound, so that a fault binds nothing.
        std::set<std::string> names;
        // An empty name, a name used twice or an outlet the owner will not take refuses the file;
        // with a null owner any outlet is refused, though a file without outlets still loads.
        for (const auto& o : builder.outlets) {
            if (o.name.empty()) return refuse(file, o.where + "/outlet: empty outlet name");
            if (!names.insert(o.name).second) return refuse(file, o.where + "/outlet: \"" + o.name + "\" named twice");
            bool accepted = owner && (o.item ? owner->acceptsItemOutlet(o.name) : owner->acceptsOutlet(o.name, *o.view));
            if (!accepted)
                return refuse(file, o.where + "/outlet: the owner has no outlet \"" + o.name + "\" for a " + o.type);
        }
        for (const auto& o : builder.outlets) {
            // owner is non-null whenever this loop has outlets, since the checks above refused a
            // null owner for every one.
            if (o.item) owner->bindItemOutlet(o.name, o.item);
            else owner->bindOutlet(o.name, o.view);
        }
        return root;
    } catch (const std::exception& e) {
        // Any other std::exception thrown while reading, building or binding is logged here and
        // the load returns null.
        return refuse(file, std::string("cannot be loaded (") + e.what() + ")");
    }
}

}  // namespace

bool registerInterfaceFileType(const std::string& type, std::function<std::shared_ptr<View>()> make) {
    // A null make is ignored, and a later registration replaces an earlier one under the same
    // name; the result is true in every case.
    if (make) registeredTypes()[type] = std::move(make);
    return true;
}

std::shared_ptr<View> loadInterfaceFile(const std::string& name, OutletOwner* owner) {
    // Any root type is accepted.
    return load(name, owner, false);
}

std::shared_ptr<TableViewCell> loadCellFromInterfaceFile(const std::string& name, OutletOwner* owner) {
    // The cast cannot fail on a non-null result, since load already refused a root that is not a
    // cell.
    return std::dynamic_pointer_cast<TableViewCell>(load(name, owner, true));
}

// An empty folder restores the bundle default; only later loads are affected.
void setInterfaceFileSearchFolder(const std::string& folder) { searchFolder() = folder; }

}  // namespace ui
