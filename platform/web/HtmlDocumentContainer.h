#pragma once
// The HTML engine's bridge to Cairo and Pango: fonts, text measuring with line breaks as
// Pango finds them (so Japanese text wraps between characters), drawing of text,
// backgrounds, borders, list markers and bundled images. Each letter keeps at most a few
// combining marks, as text engines do: a letter with thousands of them takes the shaper
// seconds, on every measuring and every paint.
//
// A container serves one document, on one thread at a time (a page may be laid out on a
// worker and drawn on another worker afterwards). Its fonts come from its thread's font map,
// or from a map of its own: a page that goes from one worker to another takes its fonts with
// it, as no font map may be used on two threads at once.
//
// Text is laid out at 72 dots per inch without hinted metrics: a CSS pixel is a point,
// and a page measures the same at every drawing scale.

#include <cairo.h>
#include <litehtml/litehtml.h>
#include <pango/pango.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/web/URL.h"

namespace web {

class HtmlDocumentContainer : public litehtml::document_container {
public:
    explicit HtmlDocumentContainer(bool ownFonts = false);
    ~HtmlDocumentContainer();
    HtmlDocumentContainer(const HtmlDocumentContainer&) = delete;
    HtmlDocumentContainer& operator=(const HtmlDocumentContainer&) = delete;

    // The page's address, against which links, images and style sheets resolve.
    void setDocumentURL(const URL& url);
    const URL& baseURL() const { return base_; }
    void setViewport(int width, int height);
    int viewportHeight() const { return viewportHeight_; }
    const std::string& caption() const { return caption_; }

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                      const litehtml::string_map& attributes,
                                                      const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& on_word,
                    const std::function<void(const litehtml::tchar_t*)>& on_space) override;

private:
    struct Font;
    struct Clip {
        litehtml::position box;
        litehtml::border_radiuses radius;
        bool validX, validY;
    };
    PangoLayout* layoutFor(const Font& font, const char* text) const;
    void applyClips(cairo_t* cr) const;
    // The local image of an address, loaded on first use (null when it is not a readable
    // file: image).
    cairo_surface_t* image(const std::string& src, const char* baseurl);
    URL resolve(const std::string& reference, const char* baseurl) const;

    PangoContext* pango_ = nullptr;
    URL base_;
    int viewportWidth_ = 0, viewportHeight_ = 0;
    std::string caption_;
    std::vector<Clip> clips_;
    std::map<std::string, cairo_surface_t*> images_;
    std::set<std::string> imports_;
    std::size_t importedBytes_ = 0;
};

}  // namespace web
