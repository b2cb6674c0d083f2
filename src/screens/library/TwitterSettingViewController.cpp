/*
 * Builds the Twitter options screen from three rows handed to the base screen: two lists whose
 * shown labels map to the values stored under their config keys, and one on/off switch.
 */
#include "screens/library/TwitterSettingViewController.h"

TwitterSettingViewController::TwitterSettingViewController(ui::TableViewStyle style)
    : OptionSettingViewController(
          style, {
                     {"このハッシュタグのツイートを表示", RowKind::List, "TWEET_DEFAULT_HASH",
                      {{"#ornivo", "#ornivo"}, {"#nicovideo", "#nicovideo"}}},
                     {"表示するツイート数", RowKind::List, "TWEET_RPP",
                      {{"15ツイート", "15"}, {"30ツイート", "30"}, {"50ツイート", "50"}, {"100ツイート", "100"}}},
                     {"動画に関連したツイートを表示", RowKind::Switch, "MOVIE_RELATED_TWEET", {}},
                 }) {}
