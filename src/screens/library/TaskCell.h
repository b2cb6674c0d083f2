#pragma once
// The task list's row: the movie's title and thumbnail, the task's state, its movie id, and
// the progress bar with its percentage, laid out by the interface file "TaskCell".

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableViewCell.h"

class TaskCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "TaskCell";
    static constexpr double kRowHeight = 86;

    TaskCell() : TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {}
    // A new cell from its interface file; a cell without outlets when the file is faulty
    // (the loader has logged why).
    static std::shared_ptr<TaskCell> load();

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Label>& taskLabel() const { return taskLabel_; }
    const std::shared_ptr<ui::ProgressView>& taskProgressView() const { return taskProgressView_; }
    const std::shared_ptr<ui::Label>& progressLabel() const { return progressLabel_; }
    const std::shared_ptr<ui::Label>& movieIdLabel() const { return movieIdLabel_; }

    // The movie of the task the cell shows now: progress of any other task leaves it alone.
    const std::string& boundMovieId() const { return boundMovieId_; }
    void setBoundMovieId(std::string id) { boundMovieId_ = std::move(id); }

    // "%.1f%%" of the fraction, and "100%" for exactly 1.
    static std::string percentText(double fraction);

private:
    std::shared_ptr<ui::Label> titleLabel_, taskLabel_, progressLabel_, movieIdLabel_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::ProgressView> taskProgressView_;
    std::string boundMovieId_;
};
