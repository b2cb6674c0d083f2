#pragma once
// The landscape right pane that lists the movies the service relates to one movie, 15 a
// page, in the kind and direction picked in its toolbar (both saved in the settings). It
// starts from the movie page on top of the current section; every movie page then hands
// its movie over (setMovieId + callWebRequest), which starts the list again at page 1. A
// tapped row opens that movie's page in the current section, or in the ranking section
// when the current one holds no movie pages.
//
// It is a paged list screen: loads, thumbnails and the list's generation are the list
// screen's, so a page or picture of an earlier movie, kind or direction is dropped.

#include <string>
#include <vector>

#include "screens/browse/ListScreenViewController.h"
#include "screens/movie/MoviePanes.h"
#include "screens/movie/MovieRelationCell.h"

class MovieRelationTableViewController : public ListScreenViewController, public RelatedMoviesPane {
public:
    static constexpr double kPaneWidth = 256;
    static constexpr int kTypeOptionTag = 1;
    static constexpr int kOrderOptionTag = 2;

    MovieRelationTableViewController();

    // The movie page's hand-over: the movie, then a fresh load from page 1 (superseding one
    // that is still running).
    void setMovieId(const std::string& movieId) override { movieId_ = movieId; }
    void callWebRequest() override;

    const std::string& movieId() const { return movieId_; }
    const std::string& currentPage() const { return currentPage_; }
    const std::string& nextPage() const { return nextPage_; }
    const std::string& sortType() const;
    const std::string& sortOrder() const;
    const foundation::Value& relationItems() const { return relationItems_; }
    std::shared_ptr<ui::Button> conditionTypeLabel() const;
    std::shared_ptr<ui::Button> conditionOrderLabel() const;
    static std::vector<OptionListItem> typeCategory();
    static std::vector<OptionListItem> orderCategory();
    void doConditionType(ui::Button&) { openOption(0); }
    void doConditionOrder(ui::Button&) { openOption(1); }

    // "YYYY年MM月dd日 HH:mm:ss" of Unix seconds in the device's time zone; "" without a number.
    static std::string timeText(const foundation::Value& unixSeconds);
    // "%02d:%02d:%02d" of a length in seconds.
    static std::string lengthText(const foundation::Value& seconds);
    // The movie id of a watch address ("/watch/<id>" at its end); "" when it has none.
    static std::string movieIdOfURL(const std::string& url);
    // The movie id of the panel when it is a movie page; "" otherwise.
    static std::string movieIdOfPage(const std::shared_ptr<ui::ViewController>& panel);

    void viewDidLoad() override;
    void didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& p) override;

protected:
    foundation::Value requestParams() override;
    Fetched fetch(const foundation::Value& params) override;
    void storeResult(const foundation::Value& result) override;
    int itemCount() const override { return static_cast<int>(relationItems_.size()); }
    void clearItems() override { relationItems_ = foundation::Value(foundation::Array{}); }
    std::string thumbnailURL(int row) const override;
    void fillCell(RankingCell& cell, int row) override;
    std::shared_ptr<RankingCell> dequeueMovieCell(ui::TableView& table) override { return MovieRelationCell::dequeue(table); }
    std::vector<Option> makeOptions() override;
    void optionChanged(Option& option) override;
    int movieGroupTag() const override;
    double rowHeight() const override { return MovieRelationCell::kRowHeight; }
    double panelWidth() const override { return kPaneWidth; }
    bool hasRequest() const override { return !movieId_.empty(); }
    bool hasMorePages() const override { return currentPage_ != nextPage_; }
    bool isPaged() const override { return true; }

private:
    // The sections whose panels are no movie pages.
    static bool holdsNoMoviePages(int groupTag);

    std::string movieId_;
    std::string currentPage_ = "1";
    std::string nextPage_ = "1";
    foundation::Value relationItems_ = foundation::Value(foundation::Array{});
};
