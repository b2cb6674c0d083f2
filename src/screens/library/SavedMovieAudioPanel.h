#pragma once
// The audio-only panel that the saved-movies screen can show above its folder column: while
// it is shown, a tapped movie goes to it instead of opening the movie's page. The panel
// itself comes with the audio-only player; until then no maker is set and it never shows.

#include <functional>
#include <memory>

#include "platform/ui/View.h"

class MovieDetail;

class SavedMovieAudioPanel : public ui::View {
public:
    using Maker = std::function<std::shared_ptr<SavedMovieAudioPanel>()>;
    virtual void updateDetail(const std::shared_ptr<MovieDetail>& movie) = 0;
    virtual void setupControls() {}

    static void setMaker(Maker maker) { maker_() = std::move(maker); }
    static std::shared_ptr<SavedMovieAudioPanel> make() { return maker_() ? maker_()() : nullptr; }

private:
    static Maker& maker_() {
        static Maker m;
        return m;
    }
};
