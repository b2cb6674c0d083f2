#pragma once
// The saved-movies screen's side of the side bar: tapping the already open saved-movies
// section reloads the screen's folders, whatever class that screen is.

class FolderReloadable {
public:
    virtual ~FolderReloadable() = default;
    virtual void reloadFolder() = 0;
};
