#pragma once
// The movie player on the scripted platform player, in a launched application on the
// manual clock, embedded where the movie page puts it; comments made in the store; text
// measured with fixed metrics (10 points a byte at 18 points, the size plus 4 high).

#include <memory>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "core/models/Comment.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/TestDriver.h"
#include "screens/movie/NicoMoviePlayerController.h"
#include "tests/screens/shell/ShellTestFixture.h"
#include "tests/support/ScriptedMoviePlayer.h"

struct CommentSpec {
    std::int64_t vpos;
    std::string mail;
    std::string body = "comment";
};

class PlayerTest : public LaunchFixture {
protected:
    void SetUp() override {
        LaunchFixture::SetUp();
        graphics::TextMeasurer::setFixedMetrics([](const std::string& text, const graphics::Font& font) {
            return graphics::Size{text.size() * font.pointSize() * 10.0 / 18.0, font.pointSize() + 4};
        });
        launch();
        advance(1);
        controller = std::make_shared<NicoMoviePlayerController>([this] {
            player = std::make_shared<testsupport::ScriptedMoviePlayer>();
            return player;
        });
        // Where the movie page's panel lies, beside the side bar (so that no tap falls to it).
        page = ui::View::make(graphics::Rect(268, 0, 500, 800));
        OrnivoAppDelegate::rootView()->addSubview(page);
        page->addSubview(controller->view());
        controller->view()->setFrame(graphics::Rect(30, 75, 440, 320));
        controller->layoutSubviews();
    }
    void TearDown() override {
        page->removeFromSuperview();
        controller.reset();
        player.reset();
        context.reset();
        graphics::TextMeasurer::setFixedMetrics(nullptr);
        LaunchFixture::TearDown();
    }

    void advance(double seconds) { foundation::RunLoop::main().advance(seconds); }

    std::vector<std::shared_ptr<Comment>> makeComments(const std::vector<CommentSpec>& specs) {
        if (!context) context = DataManager::sharedManager().initManagedObjectContext();
        std::vector<std::shared_ptr<Comment>> out;
        for (const auto& s : specs) {
            auto c = context->insert<Comment>("Comment");
            c->setVpos(s.vpos);
            c->setMail(s.mail);
            c->setBody(s.body);
            out.push_back(c);
        }
        return out;
    }

    // A streamed movie started, its duration told, playing at time t.
    void startPlaying(double duration = 120, double t = 0) {
        controller->activeMovie();
        controller->playMovieFromUrl("http://127.0.0.1/smile/sm9");
        player->setTime(t);
        player->tellDuration(duration);
        advance(0);
    }

    // One tick of the comment clock at movie time t (the clock's own timer is not run).
    void tickAt(double t) {
        player->setTime(t);
        controller->showComment();
    }
    std::vector<std::int64_t> shownVpos() const {
        std::vector<std::int64_t> out;
        for (const auto& i : controller->showComments()) out.push_back(i.vpos);
        return out;
    }

    std::shared_ptr<NicoMoviePlayerController> controller;
    std::shared_ptr<testsupport::ScriptedMoviePlayer> player;
    std::shared_ptr<ui::View> page;
    std::shared_ptr<store::ManagedObjectContext> context;
};
