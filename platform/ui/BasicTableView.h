#pragma once
// A small table view of one section: rows of cells from a data source, row heights and
// selection from a delegate, a tap on a row calling them in the platform's order
// (willSelect, willDeselect and didDeselect of the old row, didSelect of the new one).
// Every row has its cell while the table is loaded.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/BasicControls.h"
#include "platform/ui/BasicScrollView.h"

namespace ui {

class BasicTableView;

class BasicTableViewCell : public View {
public:
    enum class Accessory { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
    enum class SelectionStyle { None = 0, Blue = 1, Gray = 2 };
    explicit BasicTableViewCell(std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    BasicLabel& textLabel() const { return *textLabel_; }
    BasicImageView& imageView() const { return *imageView_; }
    const std::shared_ptr<BasicLabel>& textLabelPointer() const { return textLabel_; }
    const std::shared_ptr<BasicImageView>& imageViewPointer() const { return imageView_; }
    Accessory accessoryType() const { return accessory_; }
    void setAccessoryType(Accessory a) { accessory_ = a; }
    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle s) { selectionStyle_ = s; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated);
    // The default layout: the image at the left (10 points in), the text after it.
    void layoutSubviews() override;
    virtual void prepareForReuse() {}

protected:
    void willMoveToSuperview(View* newSuperview) override;

private:
    std::string reuseIdentifier_;
    std::shared_ptr<BasicLabel> textLabel_;
    std::shared_ptr<BasicImageView> imageView_;
    Accessory accessory_ = Accessory::None;
    SelectionStyle selectionStyle_ = SelectionStyle::Blue;
    bool selected_ = false;
};

class BasicTableViewDataSource {
public:
    virtual ~BasicTableViewDataSource() = default;
    virtual int numberOfRows(BasicTableView& table) = 0;
    virtual std::shared_ptr<BasicTableViewCell> cellForRow(BasicTableView& table, int row) = 0;
};

class BasicTableViewDelegate {
public:
    virtual ~BasicTableViewDelegate() = default;
    virtual double heightForRow(BasicTableView&, int /*row*/) { return 44; }
    // The row to select instead, or none to refuse.
    virtual std::optional<int> willSelectRow(BasicTableView&, int row) { return row; }
    virtual std::optional<int> willDeselectRow(BasicTableView&, int row) { return row; }
    virtual void didDeselectRow(BasicTableView&, int /*row*/) {}
    virtual void didSelectRow(BasicTableView&, int /*row*/) {}
};

class BasicTableView : public BasicScrollView {
public:
    enum class Style { Plain = 0, Grouped = 1 };
    explicit BasicTableView(const graphics::Rect& frame = {}, Style style = Style::Plain);

    Style style() const { return style_; }
    void setDataSource(std::weak_ptr<BasicTableViewDataSource> d) { dataSource_ = std::move(d); }
    void setTableDelegate(std::weak_ptr<BasicTableViewDelegate> d) { tableDelegate_ = std::move(d); }
    std::optional<graphics::Color> separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<graphics::Color> c) { separatorColor_ = c; }

    void reloadData();
    void reloadRow(int row);
    int numberOfRows() const { return static_cast<int>(cells_.size()); }
    std::shared_ptr<BasicTableViewCell> cellForRow(int row) const;
    std::optional<int> rowForCell(const BasicTableViewCell* cell) const;
    std::shared_ptr<BasicTableViewCell> dequeueReusableCell(const std::string& identifier);
    graphics::Rect rectForRow(int row) const;
    std::optional<int> rowAtPoint(graphics::Point p) const;

    std::optional<int> indexPathForSelectedRow() const { return selected_; }
    // In code: no delegate call.
    void selectRow(int row, bool animated);
    void deselectRow(int row, bool animated);
    // A tap on the row, as the user makes it.
    void tapRow(int row);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;

private:
    void layoutRows();
    Style style_;
    std::weak_ptr<BasicTableViewDataSource> dataSource_;
    std::weak_ptr<BasicTableViewDelegate> tableDelegate_;
    std::vector<std::shared_ptr<BasicTableViewCell>> cells_;
    std::vector<double> heights_;
    std::vector<std::shared_ptr<BasicTableViewCell>> reusable_;
    std::optional<int> selected_;
    std::optional<graphics::Color> separatorColor_ = graphics::Color::gray(0.88);
    graphics::Point touchStart_;
};

}  // namespace ui
