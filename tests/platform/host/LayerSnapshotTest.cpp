// Comment text layers in the middle of their runs, drawn by the renderer against a
// stored image.
#include <gtest/gtest.h>

#include "HostTestFixture.h"
#include "SnapshotCompare.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/TextLayer.h"

using graphics::Color;
using graphics::Rect;

namespace {

// Builds a blue picture with a green ground strip and a clear overlay on top, fills the overlay
// with rasterised bold, shadowed text layers, and compares the drawing with the stored image
// "comment-text-layers". Each scrolling comment runs a five-second linear position animation from
// x 440 to minus its width, begun its startedAgo seconds before the current media time so that it
// is caught mid-run. The top and bottom comments have no animation and are centred across the
// overlay's full width. The fixture adds nothing to HostTest.
class LayerSnapshotTest : public hosttest::HostTest {};

// The embedded player's overlay (440 × 280) over a picture: scrolling comments of several
// colours and sizes caught mid-run, a centred top comment and a bottom comment, each a
// rasterised bold text layer with its shadow.
TEST_F(LayerSnapshotTest, CommentTextLayersMidAnimation) {
    auto picture = ui::View::make(Rect(0, 0, 440, 280));
    picture->setBackgroundColor(Color::rgba(0.25, 0.45, 0.7));
    auto ground = ui::View::make(Rect(0, 180, 440, 100));
    ground->setBackgroundColor(Color::rgba(0.3, 0.55, 0.25));
    picture->addSubview(ground);
    auto overlay = ui::View::make(Rect(0, 0, 440, 280));
    overlay->setBackgroundColor(Color::clearColor());
    // Clipping keeps comments still off the overlay's edges from drawing over the rest of the
    // picture.
    overlay->setClipsToBounds(true);
    picture->addSubview(overlay);

    struct Comment { const char* text; double size; Color color; double y; double startedAgo; double width; };
    const Comment scrolling[] = {
        {"うぽつ", 18, Color::whiteColor(), 0, 1.0, 54},
        {"wwwwwwwwwwww", 18, Color::rgba(1, 1, 0), 23, 2.5, 150},
        {"弾幕コメントが流れていく big", 20, Color::rgba(1, 0, 0), 46, 3.2, 260},
        {"small の小さな文字", 14, Color::rgba(0, 1, 1), 72, 0.6, 120},
        {"ここすき", 18, Color::rgba(192 / 255.0, 0, 1), 92, 4.4, 72},
        {"神曲🎵😀 8888", 18, Color::whiteColor(), 115, 2.0, 130},  // emoji draw in colour
    };
    auto& clock = foundation::RunLoop::main();
    clock.advance(10);
    auto make = [&](const std::string& text, double size, Color color) {
        auto l = ui::TextLayer::create();
        l->setString(text);
        l->setFont(graphics::Font::boldSystemFontOfSize(size));
        l->setFontSize(size);
        l->setForegroundColor(color);
        l->setShadowOpacity(0.8);
        l->setShadowOffset({2, 2});
        l->setShouldRasterize(true);
        // With the anchor at the top left, the animated position is the layer's top-left corner.
        l->setAnchorPoint({0, 0});
        return l;
    };
    for (const auto& c : scrolling) {
        auto l = make(c.text, c.size, c.color);
        l->setFrame(Rect(440, c.y, c.width, c.size * 1.5));
        ui::BasicAnimation run;
        run.keyPath = "position";
        run.fromValue = ui::AnimatableValue::point({440, c.y});
        run.toValue = ui::AnimatableValue::point({-c.width, c.y});
        run.duration = 5.0;
        run.curve = ui::AnimationCurve::Linear;
        // For example, "ここすき" began 4.4 s into its 5 s run: progress 0.88, so x = 440 + 0.88 ×
        // (−72 − 440) ≈ −10.6; "うぽつ" at 1.0 s: x = 440 − 0.2 × 494 ≈ 341.
        run.beginTime = l->convertTime(ui::Layer::mediaTime(), nullptr) - c.startedAgo;
        l->addAnimation(run, "Comment");
        overlay->layer().addSublayer(l);
    }
    auto top = make("上に固定されたコメント", 18, Color::rgba(1, 128 / 255.0, 128 / 255.0));
    top->setAlignmentMode(ui::TextAlignmentMode::Center);
    top->setFrame(Rect(0, 0, 440, 27));
    overlay->layer().addSublayer(top);
    auto bottom = make("下のコメント shita", 18, Color::rgba(0, 0.8, 0.4));
    bottom->setAlignmentMode(ui::TextAlignmentMode::Center);
    bottom->setFrame(Rect(0, 253, 440, 27));
    overlay->layer().addSublayer(bottom);

    // The animations must still run, or the picture would show the model frames at x 440, outside
    // the overlay.
    ASSERT_TRUE(host::treeIsAnimating(*picture));
    hosttest::expectSnapshotOf(*picture, "comment-text-layers");
}

}  // namespace
