// The comment clock: which comments each tick creates and removes, the seek reset, pause
// and resume, comments off and on, and the faults the clock mends (backward jumps without
// a seek, comments gone from the store, a long time with comments off).
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "core/models/MovieDetail.h"
#include "platform/store/ManagedObjectContext.h"
#include "tests/screens/movie/PlayerFixture.h"

using media::MoviePlaybackState;

namespace {

class CommentTimingTest : public PlayerTest {};

TEST_F(CommentTimingTest, ACommentIsDueOnceTheClockInSinglePrecisionHasPassedIt) {
    struct Case {
        double time;
        std::int64_t vpos;
        bool due;
    };
    // N = floor(float(t) × 100) in single precision: 0.53 s is 52.999996 hundredths, so
    // N is 52 there, and a comment at 52 waits for the next tick.
    const Case cases[] = {
        {1.00, 99, true},  {1.00, 100, false}, {1.01, 100, true},  {0.53, 51, true}, {0.53, 52, false},
        {0.54, 52, true},  {1.05, 103, true},  {1.05, 104, false}, {2.12, 210, true}, {2.12, 211, false},
        {0.0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.time << " vpos " << c.vpos);
        controller->playMovieFromFile("/unused");  // a new movie: empty overlay, index -1
        controller->setMovieComments(makeComments({{c.vpos, ""}}));
        tickAt(c.time);
        EXPECT_EQ(controller->showComments().size(), c.due ? 1u : 0u);
        EXPECT_EQ(controller->commentIndex(), c.due ? 0 : -1);
    }
}

TEST_F(CommentTimingTest, CommentsDueTogetherAreCreatedInListOrderAfterTheRemovalPass) {
    controller->setMovieComments(makeComments({{100, "ue", "a"}, {590, "ue", "b"}, {600, "ue", "c"}, {603, "ue", "d"}}));
    tickAt(1.5);
    ASSERT_EQ(shownVpos(), std::vector<std::int64_t>{100});
    // At 6.02 s the first has expired (100 + 400 < 602): b and c take the top rows, b first.
    tickAt(6.02);
    ASSERT_EQ(shownVpos(), (std::vector<std::int64_t>{590, 600}));
    EXPECT_EQ(controller->showComments()[0].textLayer->position().y, 0);
    EXPECT_EQ(controller->showComments()[1].textLayer->position().y, 23);
    EXPECT_EQ(controller->commentIndex(), 2);
    // A tick at the same time creates nothing again.
    tickAt(6.02);
    EXPECT_EQ(controller->showComments().size(), 2u);
}

TEST_F(CommentTimingTest, FixedCommentsStayFourSecondsAndScrollingOnesFiveOnTheMoviesClock) {
    struct Case {
        const char* mail;
        double lastShown, firstGone;
    };
    const Case cases[] = {{"ue", 14.00, 14.01}, {"shita", 14.00, 14.01}, {"", 15.00, 15.01}, {"big red", 15.00, 15.01}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mail);
        controller->playMovieFromFile("/unused");
        controller->setMovieComments(makeComments({{1000, c.mail}}));
        tickAt(10.01);
        ASSERT_EQ(controller->showComments().size(), 1u);
        auto layer = controller->showComments()[0].textLayer;
        tickAt(c.lastShown);
        EXPECT_EQ(controller->showComments().size(), 1u);
        tickAt(c.firstGone);
        EXPECT_TRUE(controller->showComments().empty());
        EXPECT_FALSE(layer->superlayer());
        EXPECT_TRUE(layer->animationKeys().empty());
    }
}

TEST_F(CommentTimingTest, PausingFreezesTheLayersWhereTheyAreAndPlayingResumesThemWithTheClock) {
    startPlaying();
    controller->setMovieComments(makeComments({{10, ""}}));
    player->setTime(0.2);
    advance(0.05);
    ASSERT_EQ(controller->showComments().size(), 1u);
    auto layer = controller->showComments()[0].textLayer;
    advance(1);
    double x = layer->presentationPosition().x;
    EXPECT_LT(x, 440);
    controller->togglePlay();  // pause
    advance(0.01);
    EXPECT_FALSE(controller->commentClockRunning());
    EXPECT_EQ(layer->speed(), 0);
    advance(2);
    EXPECT_DOUBLE_EQ(layer->presentationPosition().x, x);
    controller->togglePlay();  // play
    advance(0.01);
    EXPECT_TRUE(controller->commentClockRunning());
    advance(0.5);
    EXPECT_LT(layer->presentationPosition().x, x);
}

TEST_F(CommentTimingTest, StopOrInterruptionFreezesTheLayersEvenWithCommentsOff) {
    for (auto state : {MoviePlaybackState::Stopped, MoviePlaybackState::Interrupted}) {
        startPlaying();
        controller->setMovieComments(makeComments({{10, ""}}));
        tickAt(0.5);
        ASSERT_FALSE(controller->showComments().empty());
        auto layer = controller->showComments().back().textLayer;
        controller->toggleComment();  // off: the layer moves on unseen
        EXPECT_NE(layer->speed(), 0);
        player->tellState(state);
        advance(0.01);
        EXPECT_EQ(layer->speed(), 0);
        EXPECT_FALSE(controller->commentClockRunning());
        controller->toggleComment();
    }
}

TEST_F(CommentTimingTest, ASeekClearsTheOverlayAndSkipsTheFiveSecondsBeforeTheNewPosition) {
    struct Case {
        const char* what;
        std::vector<CommentSpec> comments;
        double seekTo;
        std::int64_t index;               // after the reset
        std::vector<std::int64_t> shown;  // at the next tick
    };
    const std::vector<Case> cases = {
        {"scrolling comments of the window are skipped up to the last one",
         {{100, ""}, {5600, ""}, {5800, ""}, {5900, "ue"}}, 60.00, 2, {5900}},
        {"no scrolling comment in the window: the last before it",
         {{100, ""}, {5400, "ue"}, {5700, "shita"}, {5900, "ue"}}, 60.00, 1, {5700, 5900}},
        {"nothing before the window", {{400, ""}, {900, "ue"}}, 3.00, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startPlaying();
        controller->setMovieComments(makeComments(c.comments));
        tickAt(1.5);
        controller->seekSlider()->setValue(c.seekTo);
        player->tellState(MoviePlaybackState::SeekingForward);
        advance(0);
        EXPECT_EQ(controller->commentIndex(), c.index);
        EXPECT_TRUE(controller->showComments().empty());
        tickAt(c.seekTo + 0.01);
        EXPECT_EQ(shownVpos(), c.shown);
    }
}

TEST_F(CommentTimingTest, TheSeekResetRunsWithCommentsOffAndTheClockComesBackOnlyWhenPlayingWithCommentsOn) {
    startPlaying();
    controller->setMovieComments(makeComments({{10, ""}, {20, "ue"}}));
    tickAt(0.5);
    ASSERT_EQ(controller->showComments().size(), 2u);
    controller->toggleComment();  // off
    controller->seekSlider()->setValue(30);
    player->tellState(MoviePlaybackState::SeekingBackward);
    advance(0);
    EXPECT_TRUE(controller->showComments().empty());
    EXPECT_FALSE(controller->commentClockRunning());
    player->tellState(MoviePlaybackState::Playing);  // the seek is over
    advance(0);
    controller->toggleComment();  // on: the clock runs again
    EXPECT_TRUE(controller->commentClockRunning());
    controller->togglePlay();  // paused
    advance(0);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(controller->commentClockRunning());
    player->tellState(MoviePlaybackState::SeekingForward);
    advance(0);
    EXPECT_FALSE(controller->commentClockRunning()) << "a seek while paused leaves the clock stopped";
    controller->togglePlay();
    advance(0);
    EXPECT_TRUE(controller->commentClockRunning());
}

TEST_F(CommentTimingTest, CommentsOffHideTheOverlayAndStopTheClockOnShowsWhatMovedUnseen) {
    startPlaying();
    controller->setMovieComments(makeComments({{10, "ue"}, {50, ""}}));
    tickAt(0.6);
    ASSERT_EQ(controller->showComments().size(), 2u);
    controller->toggleComment();
    EXPECT_TRUE(controller->overlayView()->isHidden());
    EXPECT_FALSE(controller->commentClockRunning());
    EXPECT_EQ(controller->commentButton()->imageNameForState(ui::StateNormal), "08-chat.png");
    EXPECT_EQ(controller->showComments().size(), 2u);
    player->setTime(4.5);  // the top comment (10) has expired, the scrolling one (50) not
    controller->toggleComment();
    EXPECT_FALSE(controller->overlayView()->isHidden());
    EXPECT_TRUE(controller->commentClockRunning());
    EXPECT_EQ(controller->commentButton()->imageNameForState(ui::StateNormal), "09-chat-2.png");
    advance(0.01);
    EXPECT_EQ(shownVpos(), std::vector<std::int64_t>{50});
}

TEST_F(CommentTimingTest, ASecondMovieStartsWithAnEmptyOverlay) {
    startPlaying();
    controller->setMovieComments(makeComments({{10, ""}, {20, ""}}));
    tickAt(0.5);
    ASSERT_EQ(controller->commentIndex(), 1);
    controller->playMovieFromUrl("http://127.0.0.1/smile/sm10");
    EXPECT_TRUE(controller->showComments().empty());
    EXPECT_EQ(controller->commentIndex(), -1);
    for (const auto& layer : controller->overlayView()->layer().sublayers())
        EXPECT_EQ(dynamic_cast<ui::TextLayer*>(layer.get()), nullptr);
}

// ---- mended faults -------------------------------------------------------------------------

TEST_F(CommentTimingTest, ARepeatLoopOrAPlayAfterTheEndShowsTheCommentsAgainAndLetsFixedOnesExpire) {
    startPlaying(20);
    controller->setMovieComments(makeComments({{100, "ue"}, {200, ""}, {1900, "shita"}}));
    for (double t = 0.5; t < 19.9; t += 0.5) tickAt(t);
    ASSERT_EQ(shownVpos(), std::vector<std::int64_t>{1900});
    // The loop: the clock is back near 0 with no seek told.
    tickAt(0.2);
    EXPECT_TRUE(controller->showComments().empty()) << "what was on screen belongs to the end of the movie";
    EXPECT_EQ(controller->commentIndex(), -1);
    tickAt(1.5);
    EXPECT_EQ(shownVpos(), std::vector<std::int64_t>{100});
    tickAt(2.5);
    EXPECT_EQ(shownVpos(), (std::vector<std::int64_t>{100, 200}));
    tickAt(5.5);  // the top comment expires on the second run too
    EXPECT_EQ(shownVpos(), std::vector<std::int64_t>{200});
}

TEST_F(CommentTimingTest, TheRemovalPassDropsEveryEntryWhoseCommentIsGoneAndGoesOn) {
    startPlaying();
    auto comments = makeComments({{10, ""}, {20, "ue"}, {30, ""}, {40, "shita"}});
    // Stored with their movie, as a saved movie's comments are.
    auto movie = context->insert<MovieDetail>("MovieDetail");
    movie->setValue("movieId", "sm9");
    for (auto& c : comments) c->setDetail(movie);
    ASSERT_TRUE(context->save());
    controller->setMovieComments(comments);
    tickAt(0.5);
    ASSERT_EQ(controller->showComments().size(), 4u);
    auto firstLayer = controller->showComments()[0].textLayer;
    // The movie page replaced the stored comments: the first and third are gone.
    context->deleteObject(comments[0]);
    context->deleteObject(comments[2]);
    ASSERT_TRUE(context->save());
    ASSERT_TRUE(comments[0]->isGone());
    tickAt(0.6);
    // Every gone entry left, the others stayed.
    EXPECT_EQ(shownVpos(), (std::vector<std::int64_t>{20, 40}));
    for (const auto& info : controller->showComments()) EXPECT_FALSE(info.moComment->isGone());
    EXPECT_FALSE(firstLayer->superlayer());
    // The new list is read from the present time as after a seek: the scrolling comments
    // of the last five seconds up to the last one (50) are skipped, the later top one shows.
    controller->setMovieComments(makeComments({{10, ""}, {20, "ue"}, {30, ""}, {40, "shita"}, {50, ""}, {65, "ue"}}));
    EXPECT_EQ(controller->commentIndex(), 4);
    tickAt(0.7);
    EXPECT_EQ(shownVpos(), std::vector<std::int64_t>{65});
}

TEST_F(CommentTimingTest, AListRefreshedWhilePlayingGoesOnFromThePresentTime) {
    struct Case {
        const char* what;
        std::int64_t step;                 // the new list: one scrolling comment every step, from step
        std::int64_t index;                // right after the refresh at 50 s
        std::vector<std::int64_t> created; // from 50 s to 60 s
    };
    std::vector<std::int64_t> everyHalfSecond;
    for (std::int64_t v = 5000; v < 6000; v += 50) everyHalfSecond.push_back(v);
    const Case cases[] = {
        {"a shorter list", 200, 23, {5000, 5200, 5400, 5600, 5800}},
        {"a longer list", 50, 98, everyHalfSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startPlaying(120);
        std::vector<CommentSpec> old, fresh;
        for (std::int64_t v = 100; v < 12000; v += 100) old.push_back({v, ""});
        for (std::int64_t v = c.step; v < 12000; v += c.step) fresh.push_back({v, ""});
        controller->setMovieComments(makeComments(old));
        for (int k = 1; k <= 100; ++k) tickAt(k * 0.5);
        ASSERT_FALSE(controller->showComments().empty());
        const auto oldList = controller->movieComments();

        controller->setMovieComments(makeComments(fresh));
        EXPECT_EQ(controller->commentIndex(), c.index);
        for (const auto& info : controller->showComments())
            EXPECT_EQ(std::find(oldList.begin(), oldList.end(), info.moComment), oldList.end()) << "an old list's comment stayed";
        // Each comment is created at the tick at which it became due, none skipped, none early.
        std::vector<std::int64_t> created;
        std::set<const Comment*> seen;
        for (int k = 101; k <= 120; ++k) {
            tickAt(k * 0.5);
            size_t thisTick = 0;
            for (const auto& info : controller->showComments()) {
                if (!seen.insert(info.moComment.get()).second) continue;
                created.push_back(info.vpos);
                ++thisTick;
                EXPECT_LT(info.vpos, k * 50) << "not due yet";
                EXPECT_GE(info.vpos, (k - 1) * 50) << "due at an earlier tick";
            }
            EXPECT_LE(thisTick, 1u) << "at " << k * 0.5 << " s";
        }
        EXPECT_EQ(created, c.created);
    }
}

TEST_F(CommentTimingTest, ABurstAtOneMomentIsCreatedOverTheFollowingTicksInItsOrder) {
    struct Case {
        int count;
        std::size_t bodyBytes;
        std::vector<std::size_t> shownAfterEachTick;
    };
    // A tick creates 20 comments at most, and past its first no more than 1 KB of bodies.
    const Case cases[] = {
        {45, 8, {20, 40, 45, 45}},
        {6, 400, {2, 4, 6, 6}},
        {3, 600, {1, 2, 3, 3}},
        {3, 10000, {1, 2, 3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " comments of " << c.bodyBytes << " bytes");
        controller->playMovieFromFile("/unused");
        std::vector<CommentSpec> burst;
        for (int i = 0; i < c.count; ++i) burst.push_back({100, i % 3 == 0 ? "ue" : "", std::string(c.bodyBytes, 'x')});
        auto list = makeComments(burst);
        controller->setMovieComments(list);
        double t = 1.01;
        for (std::size_t shown : c.shownAfterEachTick) {
            tickAt(t);
            t += 0.01;
            EXPECT_EQ(controller->showComments().size(), shown) << "at " << t;
        }
        ASSERT_EQ(controller->showComments().size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(controller->showComments()[i].moComment, list[i]) << i;
        EXPECT_EQ(controller->commentIndex(), c.count - 1);
    }
}

TEST_F(CommentTimingTest, ABurstExpiringAtOnceLeavesThePictureInItsTickAndIsTakenApartOverTheNextTicks) {
    struct Case {
        const char* mail;
        int expiryHundredths;  // a tick at which the whole burst (at 100) has expired
        bool newMovieMeanwhile;  // another movie starts while expired layers wait
    };
    const Case cases[] = {{"ue", 505, false}, {"", 605, false}, {"", 605, true}};
    constexpr std::size_t perTick = NicoMoviePlayerController::kDismantledPerTick;
    const std::size_t count = 2 * perTick + 150;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.mail[0] ? c.mail : "scrolling") << (c.newMovieMeanwhile ? ", new movie" : ""));
        controller->playMovieFromFile("/unused");
        const int e = c.expiryHundredths;
        std::vector<CommentSpec> specs(count, {100, c.mail});
        // Two later comments of the same kind: one due in the expiry tick, one in the next.
        specs.push_back({e - 2, c.mail, "new"});
        specs.push_back({e + 3, c.mail, "new"});
        controller->setMovieComments(makeComments(specs));
        for (double t = 1.01; controller->showComments().size() < count; t += 0.01) tickAt(t);
        tickAt((e - 10) / 100.0);
        ASSERT_EQ(controller->showComments().size(), count);
        std::vector<std::shared_ptr<ui::Layer>> burst;
        for (const auto& info : controller->showComments()) burst.push_back(info.textLayer);
        const ui::Layer& overlay = controller->overlayView()->layer();
        // The overlay's comment layers (not its labels' views), all or only those drawn.
        auto commentLayers = [&](bool drawnOnly) {
            std::size_t n = 0;
            for (const auto& l : overlay.sublayers()) n += !l->view() && !(drawnOnly && l->isHidden());
            return n;
        };
        auto drawn = [&] { return commentLayers(true); };
        auto stillAttached = [&] {
            return static_cast<std::size_t>(
                std::count_if(burst.begin(), burst.end(), [](const auto& l) { return l->superlayer() != nullptr; }));
        };

        tickAt(e / 100.0);
        // The whole burst is out of the picture and of the stacking: the new comment takes the top row.
        ASSERT_EQ(shownVpos(), std::vector<std::int64_t>{e - 2});
        EXPECT_EQ(controller->showComments()[0].textLayer->position().y, 0);
        EXPECT_EQ(drawn(), 1u);
        EXPECT_EQ(stillAttached(), count - perTick);
        if (c.newMovieMeanwhile) {
            // The next movie's overlay starts empty, the waiting layers with it.
            controller->playMovieFromFile("/unused");
            EXPECT_EQ(stillAttached(), 0u);
            EXPECT_EQ(commentLayers(false), 0u);
            for (const auto& l : burst) EXPECT_FALSE(l->hasAnimations());
            continue;
        }

        tickAt((e + 5) / 100.0);
        // Stacked under the first new one only, though expired layers are still being taken apart.
        ASSERT_EQ(shownVpos(), (std::vector<std::int64_t>{e - 2, e + 3}));
        EXPECT_EQ(controller->showComments()[1].textLayer->position().y, 23);
        EXPECT_EQ(drawn(), 2u);
        EXPECT_EQ(stillAttached(), count - 2 * perTick);

        tickAt((e + 6) / 100.0);
        EXPECT_EQ(stillAttached(), 0u);
        EXPECT_EQ(commentLayers(false), 2u);
        for (const auto& l : burst) EXPECT_FALSE(l->hasAnimations());
    }
}

TEST_F(CommentTimingTest, CommentsOnAgainAfterALongTimeOffCreateOnlyTheWindowBeforeNow) {
    std::vector<CommentSpec> many;
    for (int v = 100; v < 60000; v += 10) many.push_back({v, v % 100 == 0 ? "ue" : ""});
    startPlaying(600);
    controller->setMovieComments(makeComments(many));
    tickAt(1.05);
    controller->toggleComment();  // off at 1 s
    player->setTime(500);
    controller->toggleComment();  // on at 500 s
    tickAt(500.01);
    // Only fixed comments of the last five seconds after the last scrolling one could be
    // due: a handful, not the fifty thousand in between.
    EXPECT_LT(controller->showComments().size(), 10u);
    EXPECT_GE(controller->commentIndex(), 4985);
}

}  // namespace
