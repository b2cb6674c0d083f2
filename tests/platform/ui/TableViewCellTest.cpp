/*
 * Tests of TableViewCell covering how each style lays out its labels, how accessory types and
 * views narrow the content and draw their marks, and how selection adds and removes the selected
 * background. Each test builds a cell directly, gives it a frame and forces layout with
 * setNeedsLayout followed by layoutIfNeeded before it reads any frames.
 */
#include "platform/ui/TableViewCell.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "tests/platform/ui/UiTestFixture.h"

using graphics::Rect;
using ui::TableViewCell;
using ui::TableViewCellStyle;

class TableViewCellTest : public UiTest {};

TEST_F(TableViewCellTest, TheFourStylesLayOutTheirLabels) {
    struct Case {
        TableViewCellStyle style;
        bool hasDetail;
        Rect text, detail;
    };
    // A 300 × 60 cell; the detail text is set so that the subtitle style makes room for it.
    const Case cases[] = {
        {TableViewCellStyle::Default, false, Rect(10, 0, 280, 60), Rect()},
        {TableViewCellStyle::Value1, true, Rect(10, 0, 140, 60), Rect(150, 0, 140, 60)},
        {TableViewCellStyle::Value2, true, Rect(10, 0, 67, 60), Rect(83, 0, 207, 60)},
    };
    for (const auto& c : cases) {
        auto cell = std::make_shared<TableViewCell>(c.style, "x");
        cell->setFrame(Rect(0, 0, 300, 60));
        cell->textLabel()->setText("Title");
        // Only the styles with a detail label create one; Default returns null.
        EXPECT_EQ(cell->detailTextLabel() != nullptr, c.hasDetail);
        if (c.hasDetail) cell->detailTextLabel()->setText("Detail");
        cell->setNeedsLayout();
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->textLabel()->frame(), c.text) << int(c.style);
        if (c.hasDetail) {
            EXPECT_EQ(cell->detailTextLabel()->frame(), c.detail) << int(c.style);
        }
        EXPECT_EQ(cell->textLabel()->superview(), cell->contentView());
    }
    // Subtitle is checked by relation only: the title's bottom edge must equal the detail's top.
    auto sub = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "x");
    sub->setFrame(Rect(0, 0, 300, 60));
    sub->textLabel()->setText("Title");
    sub->detailTextLabel()->setText("Detail");
    sub->setNeedsLayout();
    sub->layoutIfNeeded();
    EXPECT_LT(sub->textLabel()->frame().maxY(), sub->detailTextLabel()->frame().maxY());
    EXPECT_EQ(sub->textLabel()->frame().maxY(), sub->detailTextLabel()->frame().y());
}

TEST_F(TableViewCellTest, AccessoriesNarrowTheContentAndDrawTheirMarks) {
    using A = ui::TableViewCellAccessoryType;
    struct Case { A type; double contentWidth; size_t lines; bool button; };
    // The indicator and the checkmark each take 30 points and draw two stroked lines; the detail
    // button takes 20 + 29 points and draws no lines because it is a real button.
    const Case cases[] = {
        {A::None, 300, 0, false},
        {A::DisclosureIndicator, 270, 2, false},
        {A::Checkmark, 270, 2, false},
        {A::DetailDisclosureButton, 300 - 20 - 29, 0, true},
    };
    for (const auto& c : cases) {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
        cell->setFrame(Rect(0, 0, 300, 44));
        cell->setAccessoryType(c.type);
        EXPECT_EQ(cell->contentView()->frame().width(), c.contentWidth) << int(c.type);
        EXPECT_EQ(cell->accessoryButton() != nullptr, c.button);
        size_t lines = 0;
        // The bool comparison adds 1 for each StrokeLine op.
        for (auto& op : cell->draw()) lines += op.kind == graphics::DrawOp::Kind::StrokeLine;
        EXPECT_EQ(lines, c.lines) << int(c.type);
    }
    // A custom accessory view replaces the type and sits at the right edge.
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
    cell->setFrame(Rect(0, 0, 300, 44));
    cell->setAccessoryType(A::DetailDisclosureButton);
    auto custom = ui::View::make(Rect(0, 0, 40, 20));
    // The custom view removes the button set by the type; its frame is x 300 − 10 − 40 = 250 and
    // is centred vertically at (44 − 20) / 2 = 12.
    cell->setAccessoryView(custom);
    EXPECT_EQ(cell->accessoryButton(), nullptr);
    EXPECT_EQ(custom->frame(), Rect(250, 12, 40, 20));
}

TEST_F(TableViewCellTest, SelectionShowsTheSelectedBackgroundUnlessTheStyleIsNone) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "");
    cell->textLabel()->setText("A");
    auto background = ui::View::make();
    cell->setBackgroundView(background);
    // Selecting creates the selected background and slots it between the background view and the
    // content view.
    cell->setSelected(true);
    auto selected = cell->selectedBackgroundView();
    ASSERT_EQ(selected->superview(), cell);
    // Order from the back: background, selected background, content.
    EXPECT_EQ(cell->subviews()[0], background);
    EXPECT_EQ(cell->subviews()[1], selected);
    EXPECT_EQ(cell->subviews()[2], cell->contentView());
    EXPECT_TRUE(cell->textLabel()->isHighlighted());
    // Reuse is expected to clear the selection, detach the selected background and drop the label
    // highlight.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->isSelected());
    EXPECT_EQ(selected->superview(), nullptr);
    EXPECT_FALSE(cell->textLabel()->isHighlighted());

    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // With selection style None, highlighting adds no background and leaves the label
    // unhighlighted.
    cell->setHighlighted(true);
    EXPECT_EQ(selected->superview(), nullptr);
    EXPECT_FALSE(cell->textLabel()->isHighlighted());
}
