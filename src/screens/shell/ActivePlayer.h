#pragma once
// What the application delegate needs of a movie player to keep one active at a time.

class ActivePlayer {
public:
    virtual ~ActivePlayer() = default;
    // Stops being the active player (pauses, lets go of the screen).
    virtual void inactiveMovie() = 0;
};
