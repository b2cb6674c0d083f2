// The settings road: in the program started beside the sample service, with a keyring of its
// own, the user opens the settings, types the sample account into the account page and has
// it checked against the service; turns the device to landscape, where the right pane shows
// tweets, and changes the pane to related movies in the advanced settings; then reads the
// information feed and one notice. Each step's screen is checked where the model puts it,
// and at the end what the service received, the keyring and the settings file.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "RoadFixture.h"
#include "tests/fake_service/FakeService.h"

namespace roads {
namespace {

using testsupport::Pixel;
using testsupport::ProgramWindow;

const Pixel kWhite{255, 255, 255}, kNg{255, 41, 0}, kOk{82, 102, 145}, kText{40, 40, 40};
const Pixel kGroupedBackground{199, 206, 214}, kCheckMark{56, 84, 135};

// Where the device is after it turned to landscape: the first panel's white runs from 268 to
// 768 points across (the right pane beside it is white too, so only the run that starts left
// of the middle counts), from 20 points down.
ProgramWindow::Placement landscapePlacement(cairo_surface_t* s) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    auto white = [&](int x, int y) {
        const Pixel p = testsupport::pixelAt(s, x, y);
        return p.r >= 253 && p.g >= 253 && p.b >= 253;
    };
    int left = -1, right = -1;
    for (int y = h / 4; y < 3 * h / 4; y += 3) {
        int x = 0;
        while (x < w / 2 && !white(x, y)) ++x;
        if (x >= w / 2) continue;
        int r = x;
        while (r + 1 < w && white(r + 1, y)) ++r;
        if (r - x > right - left) left = x, right = r;
    }
    ProgramWindow::Placement p;
    if (left < 0) return p;
    p.scale = double(right - left + 1) / 500;
    p.x = left - 268 * p.scale;
    // Down the panel's right edge, clear of its rows' content and of the status bar's clock.
    int top = 0;
    while (top < h && !white(right - 3, top)) ++top;
    p.y = top - 20 * p.scale;
    return p;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using SettingsRoadTest = RoadTest;

TEST_F(SettingsRoadTest, AnAccountCheckedARightPaneChangedInLandscapeAndANoticeRead) {
    auto window = start(0, true);
    ASSERT_TRUE(window->started()) << window->log();
    const std::string where = "; screenshots in " + window->folder();

    // Pixels of a rectangle in points, near a colour.
    auto count = [&](cairo_surface_t* s, double x, double y, double w, double h, Pixel c, int tolerance = 40) {
        const auto& at = window->placement();
        return testsupport::countNear(s, at.screenX(x), at.screenY(y), int(w * at.scale), int(h * at.scale), c, tolerance);
    };
    auto whiteAt = [&](cairo_surface_t* s, double x, double y) { return count(s, x - 2, y - 2, 4, 4, kWhite, 3) >= 9; };
    // Pixels far from grey: the tweets' thumbnails.
    auto colourful = [&](cairo_surface_t* s, double x, double y, double w, double h) {
        const auto& at = window->placement();
        long n = 0;
        for (int py = at.screenY(y); py < at.screenY(y + h); ++py)
            for (int px = at.screenX(x); px < at.screenX(x + w); ++px) {
                const Pixel p = testsupport::pixelAt(s, px, py);
                n += std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 90;
            }
        return n;
    };
    // Waits until two screenshots in a row show the step's screen (the animations that bring
    // it have ended and it takes touches), keeps the last under the step's name and says
    // whether it came.
    auto step = [&](const std::string& name, const std::function<bool(cairo_surface_t*)>& shows) {
        bool before = false, settled = false;
        cairo_surface_t* s = window->screenshotUntil(name, [&](cairo_surface_t* shot) {
            const bool now = shows(shot);
            settled = before && now;
            before = now;
            return settled;
        });
        cairo_surface_destroy(s);
        return settled;
    };

    // Portrait: the dialog (600 x 600) stands at (84, 212); its root's first row, the account,
    // shows the status at the right.
    auto status = [&](cairo_surface_t* s, double boxX, double boxY, Pixel c) {
        return count(s, boxX + 366, boxY + 70, 220, 30, c);
    };
    window->clickAt(130, 999);  // 設定
    ASSERT_TRUE(step("1-settings", [&](cairo_surface_t* s) { return status(s, 84, 212, kNg) > 10; }))
        << "the settings show NG without an account" << where;

    window->clickAt(300, 298);  // アカウント設定
    // The account page: two rows (mail, password), then the register row after a gap where
    // the root has its third row.
    ASSERT_TRUE(step("2-account", [&](cairo_surface_t* s) {
        // The password row probed right of its placeholder's end, the register row left of
        // its arrow.
        return whiteAt(s, 600, 342) && !whiteAt(s, 560, 375) && whiteAt(s, 560, 405) && status(s, 84, 212, kNg) == 0;
    })) << where;

    window->clickAt(420, 298);  // the mail field
    window->type(fakeservice::kUser);
    window->key("Return");  // on to the password field
    window->type(fakeservice::kPassword);
    window->key("Return");
    // The address in the mail row, the password as dots in its own.
    ASSERT_TRUE(step("3-typed", [&](cairo_surface_t* s) {
        return count(s, 262, 288, 200, 20, kText, 50) > 100 && count(s, 262, 332, 120, 20, kText, 50) > 100;
    })) << where;

    window->clickAt(650, 244);  // 保存
    ASSERT_TRUE(step("4-checked", [&](cairo_surface_t* s) {
        return status(s, 84, 212, kOk) > 10 && status(s, 84, 212, kNg) == 0;
    })) << "the check against the service ends on the root, which shows OK" << where;

    // The password went to the keyring (the program's own Secret Service), under the address.
    const std::string keyringAnswer = window->folder() + "/keyring";
    ASSERT_TRUE(window->run("secret-tool lookup account '" + std::string(fakeservice::kUser) + "' >'" + keyringAnswer + "'"));
    EXPECT_EQ(readFile(keyringAnswer), fakeservice::kPassword);

    window->clickAt(653, 244);  // 完了
    ASSERT_TRUE(step("5-closed", [&](cairo_surface_t* s) { return whiteAt(s, 740, 620); })) << where;

    // Landscape: the window lays the device out anew; the right pane beside the ranking shows
    // the tweets of the default tag.
    window->key("ctrl+r");
    ASSERT_TRUE(step("6-landscape", [&](cairo_surface_t* s) {
        const auto p = landscapePlacement(s);
        if (p.scale < 0.2) return false;
        window->setPlacement(p);
        // Its tweets with their pictures, and the menu at the right of its bar drawn as a glyph
        // (white on the button, as bars draw their items' pictures).
        return colourful(s, 772, 64, 60, 600) > 2000 && count(s, 972, 27, 40, 30, Pixel{255, 255, 255}, 15) > 20;
    })) << "the Twitter pane at the right" << where;

    // Landscape: the dialog stands at (212, 94).
    window->clickAt(130, 743);  // 設定
    ASSERT_TRUE(step("7-settings", [&](cairo_surface_t* s) { return status(s, 212, 94, kOk) > 10; })) << where;

    window->clickAt(500, 94 + 130);  // 高度な設定: nine rows, the last one the right pane's
    ASSERT_TRUE(step("8-advanced", [&](cairo_surface_t* s) { return whiteAt(s, 560, 94 + 438) && !whiteAt(s, 560, 94 + 475); }))
        << where;

    window->clickAt(500, 94 + 438);  // 横向き時に表示する情報ビュー
    // Three choices, the stored one (ツイッター) checked.
    auto checked = [&](cairo_surface_t* s, int row) { return count(s, 212 + 515, 94 + 60 + 36 * row, 40, 24, kCheckMark, 30); };
    ASSERT_TRUE(step("9-choices", [&](cairo_surface_t* s) {
        return whiteAt(s, 400, 94 + 154) && !whiteAt(s, 400, 94 + 190) && checked(s, 0) > 20 && checked(s, 1) == 0;
    })) << where;

    window->clickAt(500, 94 + 118);  // 関連動画
    ASSERT_TRUE(step("10-chosen", [&](cairo_surface_t* s) { return checked(s, 1) > 20 && checked(s, 0) == 0; })) << where;

    window->clickAt(212 + 48, 94 + 32);  // back: the page stores the choice as it shows again
    ASSERT_TRUE(step("11-stored", [&](cairo_surface_t* s) { return whiteAt(s, 560, 94 + 438) && checked(s, 1) == 0; }))
        << where;
    window->clickAt(212 + 48, 94 + 32);  // back to the root
    ASSERT_TRUE(step("12-root", [&](cairo_surface_t* s) { return status(s, 212, 94, kOk) > 10; })) << where;
    window->clickAt(212 + 569, 94 + 32);  // 完了

    // The right pane is now the related movies' one: no tweets, its option bar at the bottom.
    ASSERT_TRUE(step("13-related-pane", [&](cairo_surface_t* s) {
        return whiteAt(s, 740, 400) && colourful(s, 772, 64, 60, 600) < 100 && whiteAt(s, 900, 300) &&
               count(s, 772, 730, 248, 34, Pixel{80, 80, 80}, 30) > 500;
    })) << "the pane is rebuilt as soon as the choice is stored" << where;

    // The information feed: two notices, newest first, each a title and its date.
    window->clickAt(130, 345);  // お知らせ
    ASSERT_TRUE(step("14-notices", [&](cairo_surface_t* s) {
        return count(s, 278, 28, 200, 28, kText, 50) > 30 && count(s, 278, 72, 200, 28, kText, 50) > 30 &&
               count(s, 600, 28, 140, 28, kOk, 50) > 30 && whiteAt(s, 500, 200);
    })) << where;

    window->clickAt(400, 42);  // the newest notice
    // Its page: title, the body drawn from its HTML, the date; rows on the grouped grey.
    ASSERT_TRUE(step("15-notice", [&](cairo_surface_t* s) {
        return count(s, 280, 300, 40, 40, kGroupedBackground, 12) > 1000 && count(s, 320, 104, 300, 56, kText, 60) > 80 &&
               count(s, 320, 44, 200, 20, kText, 60) > 30 && count(s, 580, 196, 140, 28, kOk, 50) > 30;
    })) << where;

    // The service was asked, over TLS, to log in (with the address and password typed, or it
    // would not have answered with a session), and for the feed.
    auto received = [&](const std::string& line) {
        for (int i = 0; i < 20; ++i) {
            const auto requests = window->sampleRequests();
            if (std::find(requests.begin(), requests.end(), line) != requests.end()) return true;
            usleep(100 * 1000);
        }
        return false;
    };
    EXPECT_TRUE(received("POST /secure/login?site=niconico"));
    EXPECT_TRUE(received("GET /information.xml"));

    EXPECT_EQ(window->stop(), 0) << window->log();

    // The settings file holds the address and the pane's choice; the password is nowhere in the
    // program's documents.
    const std::string preferences = readFile(home() + "/Documents/Preferences.json");
    const auto settings = nlohmann::json::parse(preferences, nullptr, false);
    ASSERT_TRUE(settings.is_object()) << preferences;
    EXPECT_EQ(settings.value("USERNAME", ""), fakeservice::kUser);
    EXPECT_EQ(settings.value("SLIDE_RIGHT_VIEW", ""), "relation");
    for (const auto& e : std::filesystem::recursive_directory_iterator(home() + "/Documents"))
        if (e.is_regular_file()) {
            EXPECT_EQ(readFile(e.path()).find(fakeservice::kPassword), std::string::npos) << e.path();
        }
}

}  // namespace
}  // namespace roads
