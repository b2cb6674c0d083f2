#pragma once
// Where a task shows how far it is: the task list's progress bar of a row. Touched on the
// main thread only; the task holds it weakly, so a row that goes simply stops being updated.

class TaskProgressDisplay {
public:
    virtual ~TaskProgressDisplay() = default;
    virtual void setProgress(float value) = 0;  // 0.0 to 1.0
    virtual float progress() const = 0;
};
