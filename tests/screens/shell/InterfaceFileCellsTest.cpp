// The screens' cells made from their interface files: each file builds a cell of the
// screen's own class, with the labels, fields and pictures its screen fills bound and
// placed in the cell's content view, and the properties the file gives them.
#include <gtest/gtest.h>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "screens/browse/RankingCell.h"
#include "screens/library/InputTextCell.h"
#include "screens/library/StatusTextCell.h"
#include "screens/library/SwitchTextCell.h"
#include "screens/library/TaskCell.h"
#include "screens/movie/MovieDetailTextCell.h"
#include "screens/movie/MovieRelationCell.h"
#include "screens/movie/TweetCell.h"

using graphics::Font;
using graphics::Size;

namespace {

// Every view is bound, and lies in the cell's content view.
void expectInContent(ui::TableViewCell& cell, std::initializer_list<ui::View*> views) {
    // ASSERT_NE inside this void helper returns only from the helper. A null view skips the views
    // after it, but the calling test keeps running and reports the failure.
    for (ui::View* v : views) {
        ASSERT_NE(v, nullptr);
        // Only a direct child of the content view passes. A view nested one level deeper, or added
        // to the cell itself, fails this check.
        EXPECT_EQ(v->superview(), cell.contentView());
    }
}

}  // namespace

// The same checks run on RankingCell and MovieRelationCell through one shared_ptr<RankingCell>
// field. The relation cell is held in its own variable so that it can be checked again as its own
// class after the loop.
TEST(InterfaceFileCellsTest, TheMovieRowsAreCellsOfTheirOwnClassWithTheirLabelsBound) {
    struct Case {
        std::shared_ptr<RankingCell> cell;
        const char* identifier;
        double height;
    };
    auto relation = MovieRelationCell::make();
    for (const Case& c : {Case{RankingCell::make(), "RankingCell", RankingCell::kRowHeight},
                          Case{relation, "MovieRelationCell", MovieRelationCell::kRowHeight}}) {
        // Failures inside the loop carry the reuse identifier, which shows which of the two cells
        // broke.
        SCOPED_TRACE(c.identifier);
        auto& cell = *c.cell;
        EXPECT_EQ(cell.reuseIdentifier(), c.identifier);
        EXPECT_EQ(cell.selectionStyle(), ui::TableViewCellSelectionStyle::Gray);
        // The interface file's row height has to agree with the class constant that the table uses
        // for its rows.
        EXPECT_DOUBLE_EQ(cell.frame().height(), c.height);
        expectInContent(cell, {cell.titleLabel().get(), cell.dateLabel().get(), cell.viewCounterLabel().get(),
                               cell.mylistCounterLabel().get(), cell.commentNumLabel().get(),
                               cell.durationLabel().get(), cell.imageView().get()});
        EXPECT_EQ(cell.imageView()->frame().size, (Size{70, 53}));
        EXPECT_EQ(cell.titleLabel()->numberOfLines(), 2);
        EXPECT_TRUE(cell.titleLabel()->font().isBold());
        // Of the six texts, only the last one is read back. The duration label adds a fixed prefix
        // in front of the given "04:06".
        cell.setTexts("夏の曲", "2011/08/31", "1,234", "56", "7", "04:06");
        EXPECT_EQ(cell.durationLabel()->text(), "再生時間: 04:06");
    }
    // The object built by MovieRelationCell::make must have MovieRelationCell as its dynamic type,
    // not only satisfy RankingCell's interface.
    EXPECT_TRUE(std::dynamic_pointer_cast<MovieRelationCell>(relation));
    EXPECT_DOUBLE_EQ(relation->titleLabel()->font().pointSize(), 12);

    auto tweet = TweetCell::make();
    EXPECT_EQ(tweet->reuseIdentifier(), "TweetCell");
    EXPECT_EQ(tweet->selectionStyle(), ui::TableViewCellSelectionStyle::None);
    expectInContent(*tweet, {tweet->nameLabel().get(), tweet->dateLabel().get(), tweet->textLabel().get(),
                             tweet->imageView().get()});
    EXPECT_EQ(tweet->textLabel()->numberOfLines(), 0);
    EXPECT_EQ(tweet->textLabel()->lineBreakMode(), graphics::LineBreakMode::WordWrap);
    // The tweet text wraps by word, with a line count of 0, inside the fixed width kTextWidth.
    EXPECT_DOUBLE_EQ(tweet->textLabel()->frame().width(), TweetCell::kTextWidth);
}

// Each loader returns a pointer that may be empty, so ASSERT_TRUE stops the test before any
// dereference.
TEST(InterfaceFileCellsTest, TheSettingsAndTaskRowsCarryTheirFieldsSwitchesAndBars) {
    // The text field is the loader's own type now.
    auto input = InputTextCell::load();
    ASSERT_TRUE(input);
    expectInContent(*input, {input->titleLabel().get(), input->textField().get()});
    EXPECT_EQ(input->titleLabel()->font(), Font::boldSystemFontOfSize(14));
    // The mask is compared as unsigned because the field holds the flag as a plain bit value.
    EXPECT_EQ(input->textField()->autoresizingMask(), unsigned(ui::FlexibleWidth));

    auto status = StatusTextCell::load();
    ASSERT_TRUE(status);
    expectInContent(*status, {status->titleTextLabel().get(), status->statusLabel().get()});
    EXPECT_EQ(status->statusLabel()->textAlignment(), ui::TextAlignment::Right);

    auto toggle = SwitchTextCell::load();
    ASSERT_TRUE(toggle);
    expectInContent(*toggle, {toggle->titleLabel().get(), toggle->switchItem().get()});
    EXPECT_TRUE(toggle->titleLabel()->adjustsFontSizeToFitWidth());

    auto task = TaskCell::load();
    ASSERT_TRUE(task);
    expectInContent(*task, {task->titleLabel().get(), task->imageView().get(), task->taskLabel().get(),
                            task->taskProgressView().get(), task->progressLabel().get(), task->movieIdLabel().get()});
    EXPECT_DOUBLE_EQ(task->frame().height(), TaskCell::kRowHeight);

    // This cell is loaded through loadFromInterfaceFile, not load, unlike the four cells above it.
    auto detail = MovieDetailTextCell::loadFromInterfaceFile();
    ASSERT_TRUE(detail);
    expectInContent(*detail, {detail->titleLabel().get(), detail->textLabel().get()});
    EXPECT_EQ(detail->titleLabel()->textAlignment(), ui::TextAlignment::Right);
    EXPECT_DOUBLE_EQ(detail->textLabel()->minimumFontSize(), 10);
}
