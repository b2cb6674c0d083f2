#pragma once
// The application's idle-timer switch (keep the screen awake). Configuration sets it at
// start-up; the window host reads it and inhibits screen blanking while it is on.

namespace foundation::IdleTimer {

void setDisabled(bool disabled);
bool isDisabled();

}  // namespace foundation::IdleTimer
