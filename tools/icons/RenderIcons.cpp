// Draws the program's named images from the Adwaita symbolic icons at build time: every
// line of the list names an image, its canvas and glyph size in points and the theme icon
// it shows; each is written at 1x and 2x (name.png, name@2x.png) into the output folder.
//   ornivo-render-icons LIST THEME_DIR OUT_DIR
// List lines: NAME CANVAS GLYPH ICON [STYLE]. STYLE is "ink" (the theme's dark ink, for
// images that screens tint), "grey" (drawn as is in grey) or "badge" (a white glyph on a
// dark translucent disc). Blank lines and lines starting with "#" are skipped.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name, icon, style = "ink";
    double canvas = 30, glyph = 24;
    int line = 0;
};

std::map<std::string, fs::path> indexTheme(const fs::path& theme) {
    std::map<std::string, fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(theme, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".svg") continue;
        std::string stem = it->path().stem().string();
        // Scalable drawings first; a size-limited variant only when nothing else has the name.
        bool preferred = it->path().string().find("/scalable/") != std::string::npos;
        if (!found.count(stem) || preferred) found[stem] = it->path();
    }
    return found;
}

// The glyph's alpha only, so that the list's style decides the colour.
bool drawGlyph(cairo_t* cr, const fs::path& svg, double x, double y, double size, std::string& error) {
    GError* gerror = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(svg.c_str(), &gerror);
    if (!handle) {
        error = gerror ? gerror->message : "cannot read";
        if (gerror) g_error_free(gerror);
        return false;
    }
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    RsvgRectangle viewport{x, y, size, size};
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &gerror);
    cairo_pattern_t* mask = cairo_pop_group(cr);
    if (!ok) {
        error = gerror ? gerror->message : "cannot draw";
        if (gerror) g_error_free(gerror);
    } else {
        cairo_mask(cr, mask);
    }
    cairo_pattern_destroy(mask);
    g_object_unref(handle);
    return ok;
}

bool render(const Entry& e, const fs::path& svg, double scale, const fs::path& out, std::string& error) {
    int px = int(e.canvas * scale + 0.5);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    double inset = (e.canvas - e.glyph) / 2;
    bool ok = true;
    if (e.style == "badge") {
        cairo_arc(cr, e.canvas / 2, e.canvas / 2, e.canvas / 2 - 0.5, 0, 2 * G_PI);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        // A play triangle looks centred a little right of the middle.
        ok = drawGlyph(cr, svg, inset + e.glyph * 0.06, inset, e.glyph, error);
    } else {
        if (e.style == "grey")
            cairo_set_source_rgba(cr, 0.45, 0.45, 0.45, 1);
        else
            cairo_set_source_rgba(cr, 0.18, 0.2, 0.21, 1);
        ok = drawGlyph(cr, svg, inset, inset, e.glyph, error);
    }
    cairo_destroy(cr);
    if (ok && cairo_surface_write_to_png(surface, out.c_str()) != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + out.string();
        ok = false;
    }
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIST THEME_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    auto theme = indexTheme(argv[2]);
    fs::path outDir = argv[3];
    std::error_code ec;
    fs::create_directories(outDir, ec);
    std::string text;
    int lineNumber = 0, failures = 0, written = 0;
    while (std::getline(list, text)) {
        ++lineNumber;
        if (text.empty() || text[0] == '#') continue;
        std::istringstream fields(text);
        Entry e;
        e.line = lineNumber;
        if (!(fields >> e.name >> e.canvas >> e.glyph >> e.icon)) {
            std::fprintf(stderr, "%s:%d: expected NAME CANVAS GLYPH ICON [STYLE]\n", argv[1], lineNumber);
            ++failures;
            continue;
        }
        fields >> e.style;
        auto svg = theme.find(e.icon);
        if (svg == theme.end()) {
            std::fprintf(stderr, "%s:%d: no icon %s in %s\n", argv[1], lineNumber, e.icon.c_str(), argv[2]);
            ++failures;
            continue;
        }
        // "x.png" and "x@2x.png" name the same picture; both files are made either way.
        std::string stem = fs::path(e.name).stem().string();
        if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) stem.resize(stem.size() - 3);
        for (double scale : {1.0, 2.0}) {
            fs::path out = outDir / (stem + (scale == 2.0 ? "@2x" : "") + ".png");
            std::string error;
            if (!render(e, svg->second, scale, out, error)) {
                std::fprintf(stderr, "%s:%d: %s: %s\n", argv[1], lineNumber, e.name.c_str(), error.c_str());
                ++failures;
            } else {
                ++written;
            }
        }
    }
    if (failures) return 1;
    std::printf("%d images drawn into %s\n", written, outDir.c_str());
    return 0;
}
