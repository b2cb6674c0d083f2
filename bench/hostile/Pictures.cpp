// Pictures inside records through the program's own paths, served by the local service: the
// thumbnails of a ranking list, the movie page's thumbnail and the tweet pane's avatars, each
// screen drawn through the renderer at the tablet's scale every pass of the main loop until
// every picture it asked for has come and been shown or refused. Each screen has shown an
// ordinary list, page or pane before, untimed, so that its first fonts and layouts are no part
// of a picture's cost.
#include <cairo.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "bench/hostile/HostileHarness.h"
#include "core/ServiceRecords.h"
#include "core/UserConfig.h"
#include "platform/foundation/Screen.h"
#include "platform/foundation/Workers.h"
#include "platform/host/Renderer.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/TableView.h"
#include "screens/browse/MovieRankingListViewController.h"
#include "screens/browse/RankingCell.h"
#include "screens/movie/MovieDetailViewController.h"
#include "screens/movie/TweetCell.h"
#include "screens/movie/TwitterTableViewController.h"
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/SampleCatalog.h"

namespace {

constexpr double kScale = 2;  // the tablet's window
constexpr int kSide = 8192;

// ---- the bombs, made here ----

// 35 bytes: a 1 x 1 frame on an 8192 x 8192 logical screen.
std::string gifScreen() {
    return std::string{'G', 'I', 'F', '8', '9', 'a', '\x00', '\x20', '\x00', '\x20', '\x80', 0, 0,
                       0, 0, 0, '\xff', '\xff', '\xff', ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
}

// A real 8192 x 8192 PNG of one-bit grey (a few KB), which decodes to 256 MB of RGBA.
std::string png8192() {
    char* mem = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&mem, &size);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kSide, kSide, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    std::vector<png_byte> row(kSide / 8, 0);
    for (int y = 0; y < kSide; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::string out(mem, size);
    std::free(mem);
    return out;
}

// A real JPEG of grey made row by row; progressive with libjpeg's own script when asked.
std::string greyJpeg(int side, bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(side);
    c.image_height = JDIMENSION(side);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 20, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(side));
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < side; ++x) row[size_t(x)] = JSAMPLE((x ^ int(c.next_scanline)) & 0xff);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// A progressive JPEG of 1024 x 1024 whose last scan is repeated until it has 600 scans: each
// scan is a pass over the whole picture.
std::string progressiveScans() {
    std::string jpeg = greyJpeg(1024, true);
    const std::size_t lastScan = jpeg.rfind("\xff\xda");
    const std::size_t end = jpeg.rfind("\xff\xd9");
    if (lastScan == std::string::npos || end == std::string::npos || end < lastScan) return jpeg;
    int scans = 0;
    for (std::size_t at = jpeg.find("\xff\xda"); at != std::string::npos; at = jpeg.find("\xff\xda", at + 2)) ++scans;
    const std::string scan = jpeg.substr(lastScan, end - lastScan);
    std::string out = jpeg.substr(0, end);
    for (; scans < 600; ++scans) out += scan;
    return out + "\xff\xd9";
}

struct Bomb {
    const char* name;
    std::string (*make)();
};
const Bomb kBombs[] = {
    {"GIF of an 8192 x 8192 logical screen (35 bytes)", gifScreen},
    {"PNG of 8192 x 8192", png8192},
    {"JPEG of 8192 x 8192", [] { return greyJpeg(kSide, false); }},
    {"progressive JPEG of 600 scans", progressiveScans},
    {"an ordinary picture", [] { return greyJpeg(130, false); }},
};

// ---- the screens, drawn ----

class Painter {
public:
    Painter(double width, double height)
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width * kScale), int(height * kScale))) {}
    ~Painter() { cairo_surface_destroy(surface_); }
    void frame(ui::View& view) {
        cairo_t* cr = cairo_create(surface_);
        cairo_scale(cr, kScale, kScale);
        host::renderTree(cr, view);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }

private:
    cairo_surface_t* surface_;
};

// Frames until `done`, each frame one hold; false when it did not come within the seconds.
bool paintUntil(hostile::Run& run, Painter& painter, ui::View& view, const std::function<bool()>& done,
                double seconds) {
    const double until = run.elapsed() + seconds;
    while (run.elapsed() < until) {
        run.hold("paint", [&] { painter.frame(view); });
        if (done()) return true;
        run.runUntil(done, 0.016);
    }
    return false;
}

struct Service {
    fakeservice::FakeService service;
    Service() {
        foundation::Screen::setScale(kScale);
        UserConfig::createUserDefaults();  // as the program's start registers them
        service.useSampleCatalog(true);
        service.exportEnvironment();
        net::HttpClient::setExtraCertificateAuthorityFile(fakeservice::FakeService::caFile());
    }
    std::size_t requests(const std::string& prefix) const { return service.requests(prefix).size(); }
};

// How many of the table's visible rows show a picture.
template <class Cell>
int rowsWithPictures(ui::TableView& table) {
    int shown = 0;
    for (const auto& p : table.indexPathsForVisibleRows()) {
        auto cell = std::dynamic_pointer_cast<Cell>(table.cellForRowAtIndexPath(p));
        if (cell && cell->imageView() && cell->imageView()->image()) ++shown;
    }
    return shown;
}

void reportRows(hostile::Run& run, int shown, int rows) {
    if (shown == rows) run.shown(std::to_string(rows) + " pictures shown");
    else run.refused(std::to_string(rows - shown) + " of " + std::to_string(rows) + " pictures refused");
}

// A ranking (the sample catalog's, each row with its own thumbnail) until every visible row's
// picture came; the pictures of the timed one are the bomb.
void ranking(hostile::Run& run, const Bomb& bomb) {
    Service s;
    const std::string picture = bomb.make();
    auto open = [&](const std::string& category, const std::string& thumbs, bool timed) {
        std::shared_ptr<MovieRankingListViewController> list;
        run.hold("opening the list", [&] {
            list = std::make_shared<MovieRankingListViewController>();
            list->setCategory(category);
            list->view()->setFrame({0, 0, 500, 1004});
            list->view()->layoutIfNeeded();
        });
        Painter painter(500, 1004);
        auto done = [&] {
            if (list->isLoading() || list->rankingItems().size() == 0) return false;
            const auto rows = list->tableView()->indexPathsForVisibleRows().size();
            return s.requests(thumbs) >= rows && foundation::liveWorkers() == 0;
        };
        const bool came = paintUntil(run, painter, *list->view(), done, 60);
        if (timed && came) {
            run.hold("paint", [&] { painter.frame(*list->view()); });
            reportRows(run, rowsWithPictures<RankingCell>(*list->tableView()),
                       int(list->tableView()->indexPathsForVisibleRows().size()));
        }
        foundation::waitForWorkers(60);
        run.hold("letting go", [&] { list.reset(); });
    };
    open("all", "/sample/thumb/", false);
    s.service.clearRequests();
    s.service.injectFault("/sample/thumb/", fakeservice::Fault::answerWith(picture));
    run.startsNow();
    open("music", "/sample/thumb/", true);
}

// The movie page of a sample movie until it filled and its thumbnail came; the timed page's
// thumbnail is the bomb.
void moviePage(hostile::Run& run, const Bomb& bomb) {
    Service s;
    const std::string picture = bomb.make();
    const auto& movies = fakeservice::sampleMovies();
    auto open = [&](const std::string& id, bool timed) {
        std::shared_ptr<MovieDetailViewController> page;
        run.hold("opening the page", [&] {
            page = std::make_shared<MovieDetailViewController>();
            page->setMovieId(id);
            page->view()->setFrame({0, 0, 500, 1004});
            page->useWebRequest();
        });
        Painter painter(500, 1004);
        auto done = [&] { return page->loadFinished() && foundation::liveWorkers() == 0; };
        const bool came = paintUntil(run, painter, *page->view(), done, 60);
        if (timed && came) {
            run.hold("paint", [&] { page->view()->layoutIfNeeded(); painter.frame(*page->view()); });
            if (!page->completedWebRequest()) run.refused("the page says the movie cannot be read");
            else if (page->movieDetail()[ThumbInfo::thumbnail].isNull()) run.refused("page shown, its picture refused");
            else run.shown("page shown with its picture");
        }
        foundation::waitForWorkers(60);
        run.hold("closing the page", [&] { page.reset(); });
    };
    open(movies[0].id, false);
    s.service.injectFault("/thumb/" + movies[1].id + ".jpg", fakeservice::Fault::answerWith(picture));
    run.startsNow();
    open(movies[1].id, true);
}

// The tweet pane of 15 tweets until every visible row's avatar came; the timed pane's avatars
// are the bomb.
void tweetPane(hostile::Run& run, const Bomb& bomb) {
    Service s;
    const std::string picture = bomb.make();
    UserConfig::saveConfig("TWEET_RPP", foundation::Value("15"));
    auto open = [&](bool timed) {
        std::shared_ptr<TwitterTableViewController> pane;
        run.hold("opening the pane", [&] {
            pane = std::make_shared<TwitterTableViewController>();
            pane->view()->setFrame({0, 0, 256, 1004});
            pane->view()->layoutIfNeeded();
        });
        Painter painter(256, 1004);
        auto done = [&] {
            if (pane->isLoading() || pane->listItems().size() == 0) return false;
            const auto rows = pane->tableView()->indexPathsForVisibleRows().size();
            return s.requests("/sample/profile/") >= rows && foundation::liveWorkers() == 0;
        };
        const bool came = paintUntil(run, painter, *pane->view(), done, 60);
        if (timed && came) {
            run.hold("paint", [&] { painter.frame(*pane->view()); });
            reportRows(run, rowsWithPictures<TweetCell>(*pane->tableView()),
                       int(pane->tableView()->indexPathsForVisibleRows().size()));
        }
        foundation::waitForWorkers(60);
        run.hold("letting go", [&] { pane.reset(); });
    };
    open(false);
    s.service.clearRequests();
    s.service.injectFault("/sample/profile/", fakeservice::Fault::answerWith(picture));
    run.startsNow();
    open(true);
}

// Each bomb on each screen, as a case of its own; the ordinary picture is the control.
struct Registered {
    Registered() {
        for (const Bomb& b : kBombs) {
            const Bomb* bomb = &b;
            const char* cls = bomb == &kBombs[std::size(kBombs) - 1] ? "ordinary pictures" : "pictures";
            hostile::Registrar(cls, ("ranking thumbnails: " + std::string(b.name)).c_str(),
                               [bomb](hostile::Run& run) { ranking(run, *bomb); });
            hostile::Registrar(cls, ("movie page thumbnail: " + std::string(b.name)).c_str(),
                               [bomb](hostile::Run& run) { moviePage(run, *bomb); });
            hostile::Registrar(cls, ("tweet avatars: " + std::string(b.name)).c_str(),
                               [bomb](hostile::Run& run) { tweetPane(run, *bomb); });
        }
    }
};
const Registered registered;

}  // namespace
