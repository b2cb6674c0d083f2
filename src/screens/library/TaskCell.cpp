/*
 * Registers TaskCell with the interface-file loader, binds the cell's six outlets when the file is
 * loaded, and formats progress fractions as percentage text.
 */
#include "screens/library/TaskCell.h"

#include <cstdio>

#include "platform/ui/InterfaceFile.h"

namespace {
const bool registered = ui::registerInterfaceFileType("TaskCell", [] { return ui::View::make<TaskCell>(); });
}  // namespace

std::shared_ptr<TaskCell> TaskCell::load() {
    (void)registered;
    std::shared_ptr<ui::Label> title, task, progress, movieId;
    std::shared_ptr<ui::ImageView> image;
    std::shared_ptr<ui::ProgressView> bar;
    ui::OutletTable outlets;
    outlets.outlet("titleLabel", title);
    outlets.outlet("imageView", image);
    outlets.outlet("taskLabel", task);
    outlets.outlet("taskProgressView", bar);
    outlets.outlet("progressLabel", progress);
    outlets.outlet("movieIdLabel", movieId);
    auto cell = std::dynamic_pointer_cast<TaskCell>(ui::loadInterfaceFile("TaskCell", &outlets));
    // A faulty file still yields a usable cell, but every outlet is null, which is why callers
    // check each one before use.
    if (!cell) return ui::View::make<TaskCell>();
    cell->titleLabel_ = std::move(title);
    cell->imageView_ = std::move(image);
    cell->taskLabel_ = std::move(task);
    cell->taskProgressView_ = std::move(bar);
    cell->progressLabel_ = std::move(progress);
    cell->movieIdLabel_ = std::move(movieId);
    return cell;
}

std::string TaskCell::percentText(double fraction) {
    // Only exactly 1 gives "100%". For example, 0.4567 gives "45.7%", and 0.9999 gives "100.0%".
    if (fraction == 1.0) return "100%";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", fraction * 100);
    return text;
}
