#pragma once
// The side-bar sections (each the tag of its panel group) and the view tags that the shell
// and the screens look views up by.

enum _GROUP_TAG {
    GROUP_TAG_RANKING = 101,
    GROUP_TAG_SAVED_MOVIES = 102,
    GROUP_TAG_TASKS = 103,
    GROUP_TAG_SETTINGS = 104,  // opens the settings dialog; no group
    GROUP_TAG_SEARCH = 105,
    GROUP_TAG_BROWSER = 106,
    GROUP_TAG_INFORMATION = 107,
    GROUP_TAG_MYLIST = 108,
};

enum _VIEW_TAG {
    VIEW_TAG_RIGHT_CONTENT = 201,
    VIEW_TAG_DIM_OVERLAY = 202,
    VIEW_TAG_LOADING = 301,
    // A dialog, the busy box or the full-screen player: while one is on the root view the
    // root controller forwards no touches to the side bar.
    VIEW_TAG_FULLSCREEN_OVERLAY = 302,
};
