// Turning a due comment into a layer: commands (kind, size, colour), fitting, stacking of
// top, bottom and scrolling comments, the random row of a full overlay, the movement.
#include <map>
#include <utility>

#include <gtest/gtest.h>

#include "tests/screens/movie/PlayerFixture.h"

namespace {

class CommentLayoutTest : public PlayerTest {
protected:
    // Creates the comments in order at time t (seconds) and answers their layers.
    std::vector<std::shared_ptr<ui::TextLayer>> create(const std::vector<CommentSpec>& specs, double t) {
        std::vector<std::shared_ptr<ui::TextLayer>> out;
        for (auto& c : makeComments(specs)) {
            controller->createCommentLayer(c, t, false);
            out.push_back(controller->showComments().back().textLayer);
        }
        return out;
    }
    static std::string bytes(int n) { return std::string(n, 'x'); }  // 10 points a byte at 18
};

TEST_F(CommentLayoutTest, TheEmbeddedOverlayIs440By280) {
    EXPECT_EQ(controller->overlayView()->frame(), graphics::Rect(0, 0, 440, 280));
}

TEST_F(CommentLayoutTest, FontSizesFollowTheSizeWordsAndTheScreenMode) {
    struct Case {
        const char* mail;
        int embedded, fullScreen;
    };
    const Case cases[] = {{"big", 20, 36}, {"small", 14, 24}, {"", 18, 32}, {"big small", 20, 36},
                          {"red ue", 18, 32}, {"BIG", 18, 32}, {"bigger", 18, 32}};
    for (const auto& c : cases) EXPECT_EQ(controller->commentFontSize(c.mail), c.embedded) << c.mail;
    controller->activeMovie();
    controller->toggleFullScreen();
    ASSERT_TRUE(controller->isFullScreen());
    for (const auto& c : cases) EXPECT_EQ(controller->commentFontSize(c.mail), c.fullScreen) << c.mail;
}

TEST_F(CommentLayoutTest, ColoursGoByTableOrderThenTheFirstHexWordThenWhite) {
    struct Case {
        const char* mail;
        double r, g, b;
    };
    const Case cases[] = {
        {"", 1, 1, 1},
        {"blue big", 0, 0, 1},
        {"ue blue", 0, 0, 1},
        {"marinblue", 0.2, 1, 252.0 / 255},
        {"truered", 0.8, 0, 0.2},
        {"green red", 1, 0, 0},
        {"white2 red2", 0.8, 0.8, 0.6},
        {"#00ff00 red", 1, 0, 0},
        {"#00ff00", 0, 1, 0},
        {"#ff8000", 1, 128.0 / 255, 0},
        {"#f00", 0, 15.0 / 255, 0},
        {"#zz #0000ff", 0, 0, 1},
        {"pink", 1, 128.0 / 255, 128.0 / 255},
        {"purple", 192.0 / 255, 0, 1},
        {"niconicowhite", 0.8, 0.8, 0.6},
        {"passionorange", 1, 0.4, 0},
        {"madyellow", 0.6, 0.6, 0},
        {"green2", 0, 0.8, 0.4},
        {"nobleviolet", 0.4, 0.2, 0.8},
        {"Red", 1, 1, 1},
    };
    for (const auto& c : cases) {
        auto got = NicoMoviePlayerController::commentColor(c.mail);
        EXPECT_NEAR(got.red, c.r, 1e-9) << c.mail;
        EXPECT_NEAR(got.green, c.g, 1e-9) << c.mail;
        EXPECT_NEAR(got.blue, c.b, 1e-9) << c.mail;
        EXPECT_EQ(got.alpha, 1) << c.mail;
    }
}

TEST_F(CommentLayoutTest, TheLayerHasTheCommentLook) {
    auto layers = create({{100, "red big", "hello"}}, 1.0);
    auto& l = *layers[0];
    EXPECT_EQ(l.string(), "hello");
    EXPECT_TRUE(l.font().isBold());
    EXPECT_EQ(l.fontSize(), 20);
    EXPECT_EQ(l.foregroundColor(), graphics::Color::rgba(1, 0, 0));
    EXPECT_DOUBLE_EQ(l.shadowOpacity(), 0.8);
    EXPECT_EQ(l.shadowOffset(), (graphics::Size{2, 2}));
    EXPECT_TRUE(l.shouldRasterize());
    EXPECT_EQ(l.anchorPoint(), (graphics::Point{0, 0}));
    EXPECT_EQ(l.superlayer().get(), &controller->overlayView()->layer());
}

TEST_F(CommentLayoutTest, FixedCommentsAreFittedBelowTheWidthLessTenDownToSevenPoints) {
    struct Case {
        int length;
        double size;
    };
    // 50 bytes at s points are 27.8 × s wide: under 430 from 15 down; 200 bytes never fit.
    const Case cases[] = {{10, 18}, {50, 15}, {200, 7}};
    for (const auto& c : cases) {
        auto l = create({{100, "ue", bytes(c.length)}}, 1.0)[0];
        EXPECT_EQ(l->fontSize(), c.size) << c.length;
        EXPECT_EQ(l->bounds().width(), 440);
        EXPECT_EQ(l->bounds().height(), c.size + 4);
        EXPECT_EQ(l->alignmentMode(), ui::TextAlignmentMode::Center);
        EXPECT_EQ(l->position().x, 0);
    }
}

TEST_F(CommentLayoutTest, AFixedCommentsBodyIsMeasuredAtFewSizesEachOnce) {
    std::map<std::pair<std::size_t, double>, int> measured;  // (bytes, size) → times
    graphics::TextMeasurer::setFixedMetrics([&](const std::string& text, const graphics::Font& font) {
        ++measured[{text.size(), font.pointSize()}];
        return graphics::Size{text.size() * font.pointSize() * 10.0 / 18.0, font.pointSize() + 4};
    });
    struct Case {
        int length;
        double size;
    };
    // As fitted one size at a time: 50 bytes fit at 15, 200 and 64 KB at no size.
    const Case cases[] = {{10, 18}, {50, 15}, {200, 7}, {65536, 7}};
    for (const auto& c : cases) {
        measured.clear();
        auto l = create({{100, "shita", bytes(c.length)}}, 1.0)[0];
        EXPECT_EQ(l->fontSize(), c.size) << c.length;
        EXPECT_EQ(l->bounds().height(), c.size + 4) << c.length;
        int total = 0;
        for (const auto& [key, times] : measured) {
            if (key.first != std::size_t(c.length)) continue;
            EXPECT_EQ(times, 1) << c.length << " bytes at " << key.second << " points";
            total += times;
        }
        EXPECT_LE(total, 4) << c.length;
    }
}

TEST_F(CommentLayoutTest, ALayerLaysOutNoMoreThanTheFirstKilobyteOfItsBody) {
    struct Case {
        std::string body;
        std::size_t shown;
    };
    std::string kana;
    for (int i = 0; i < 400; ++i) kana += "あ";  // 1,200 bytes; a cut never splits one
    const Case cases[] = {{bytes(1024), 1024}, {bytes(1025), 1024}, {bytes(65536), 1024}, {kana, 1023}};
    for (const auto& c : cases) {
        for (const char* mail : {"", "ue"}) {
            auto l = create({{100, mail, c.body}}, 1.0)[0];
            EXPECT_EQ(l->string().size(), c.shown) << c.body.size() << " bytes, " << mail;
            EXPECT_EQ(l->string(), c.body.substr(0, c.shown));
        }
    }
}

TEST_F(CommentLayoutTest, TopCommentsStackDownAndBottomCommentsUpWithOnePointBetween) {
    auto tops = create({{100, "ue"}, {101, "ue"}, {102, "ue"}}, 1.05);
    EXPECT_EQ(tops[0]->position().y, 0);
    EXPECT_EQ(tops[1]->position().y, 23);
    EXPECT_EQ(tops[2]->position().y, 46);
    // The first bottom comment touches the lower edge (and counts as met by the next,
    // which starts at 280).
    auto bottoms = create({{100, "shita"}, {101, "shita"}}, 1.05);
    EXPECT_EQ(bottoms[0]->position().y, 258);
    EXPECT_EQ(bottoms[1]->position().y, 235);
    // Both words: starts at the bottom edge, stacked against top comments only.
    auto both = create({{103, "ue shita"}}, 1.05)[0];
    EXPECT_EQ(both->position().y, 258);
    EXPECT_EQ(both->alignmentMode(), ui::TextAlignmentMode::Center);
}

TEST_F(CommentLayoutTest, ScrollingCommentsMoveDownOnlyWhenTheirPathsMeetWithinFourSeconds) {
    struct Case {
        const char* what;
        int newWidthBytes;
        double expectedY;
    };
    // An earlier comment 100 wide at vpos 0 in row 0; the new one at vpos 200 (2.00 s).
    const Case cases[] = {{"100 wide: never meets", 10, 0}, {"400 wide: meets at the 4 s look-ahead", 40, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->playMovieFromFile("/unused");
        auto first = create({{0, "", bytes(10)}}, 0.0)[0];
        ASSERT_EQ(first->bounds().width(), 100);
        auto second = create({{200, "", bytes(c.newWidthBytes)}}, 2.0)[0];
        EXPECT_EQ(second->position().y, c.expectedY);
        EXPECT_EQ(second->position().x, 440);
    }
    // A comment that has not wholly entered yet blocks its row.
    controller->playMovieFromFile("/unused");
    auto entering = create({{200, "", bytes(10)}}, 2.0)[0];
    auto next = create({{201, "", bytes(10)}}, 2.01)[0];
    EXPECT_EQ(next->position().y, 23);
    // The row below is clear of the one it moved from; a third comment meets both rows.
    EXPECT_FALSE(NicoMoviePlayerController::checkCollisionHeight(*entering, *next));
    auto third = create({{202, "", bytes(10)}}, 2.02)[0];
    EXPECT_EQ(third->position().y, 46);
    EXPECT_FALSE(NicoMoviePlayerController::checkCollisionHeight(*third, *entering));
    EXPECT_FALSE(NicoMoviePlayerController::checkCollisionHeight(*third, *next));
}

TEST_F(CommentLayoutTest, VerticalRangesThatTouchCountAsMeeting) {
    auto a = ui::TextLayer::create(), b = ui::TextLayer::create();
    a->setAnchorPoint({0, 0});
    b->setAnchorPoint({0, 0});
    a->setBounds({0, 0, 10, 22});
    b->setBounds({0, 0, 10, 22});
    struct Case {
        double ya, yb;
        bool meet;
    };
    const Case cases[] = {{0, 22, true}, {0, 23, false}, {30, 8, true}, {30, 7.9, false}, {5, 5, true}};
    for (const auto& c : cases) {
        a->setPosition({0, c.ya});
        b->setPosition({0, c.yb});
        EXPECT_EQ(NicoMoviePlayerController::checkCollisionHeight(*a, *b), c.meet) << c.ya << " " << c.yb;
    }
    EXPECT_DOUBLE_EQ(NicoMoviePlayerController::getPositionAtVpos(600, 440, 200, 1.68), 440 - 1.68 * 400);
}

TEST_F(CommentLayoutTest, AFullOverlayGivesARandomRowAndOneAsTallAsTheOverlayRowZero) {
    controller->seedRandomRows(7);
    // Eleven top rows of 23 (0 to 230): a twelfth at 253 would leave less than the last
    // gap below it (253 + 22 + 23 > 280), so it takes a random row.
    std::vector<CommentSpec> tops(11, {100, "ue"});
    auto layers = create(tops, 1.05);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(layers[i]->position().y, 23 * i);
    for (int k = 0; k < 50; ++k) {
        auto extra = create({{100, "ue"}}, 1.05)[0];
        EXPECT_GE(extra->position().y, 0);
        EXPECT_LT(extra->position().y, 280 - 22);
        EXPECT_EQ(extra->position().y, std::floor(extra->position().y));
    }
    // An overlay lower than a comment: no range for the random row, so the top row.
    controller->playMovieFromFile("/unused");
    controller->view()->setFrame(graphics::Rect(30, 75, 440, 55));  // overlay 15 high
    controller->layoutSubviews();
    for (const char* mail : {"", "ue", "shita"}) {
        auto l = create({{100, mail}, {100, mail}}, 1.05);
        EXPECT_EQ(l[1]->position().y, 0) << mail;
    }
}

TEST_F(CommentLayoutTest, AScrollingCommentRunsFromTheRightEdgeOutOfTheLeftInFiveSecondsLinearly) {
    auto l = create({{100, "", bytes(10)}}, 1.0)[0];
    auto anim = l->animationForKey("Comment");
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->keyPath, "position");
    EXPECT_EQ(anim->duration, 5.0);
    EXPECT_EQ(anim->curve, ui::AnimationCurve::Linear);
    EXPECT_EQ(anim->fromValue.asPoint(), (graphics::Point{440, 0}));
    EXPECT_EQ(anim->toValue.asPoint(), (graphics::Point{-100, 0}));
    advance(2.5);
    EXPECT_NEAR(l->presentationPosition().x, (440 - 100) / 2.0, 0.5);
    advance(2.6);
    EXPECT_EQ(l->position(), (graphics::Point{440, 0}));  // rests beyond the right edge, clipped
    auto top = create({{100, "ue"}}, 1.0)[0];
    EXPECT_TRUE(top->animationKeys().empty());
}

}  // namespace
