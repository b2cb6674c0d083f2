#pragma once
// The saved-movies screen: the folder column and the movie list side by side, each under
// its own toolbar. Folders are added, marked and deleted (only empty ones); movies are
// marked, deleted (their files too) and moved into a user folder through the folder picker;
// both lists reload. Store rows and movie files change together. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "screens/movie/MusicControlView.h"
#include "screens/shell/FolderReloadable.h"
#include "screens/shell/ModalPopupViewController.h"
#include "screens/shell/SlideViewController.h"

class MovieFolderTableViewController;
class MovieListTableViewController;

class MovieFolderViewController : public ui::ViewController,
                                  public SlideViewLockable,
                                  public FolderReloadable,
                                  public ui::AlertViewDelegate,
                                  public ui::TextFieldDelegate,
                                  public ui::PopoverControllerDelegate,
                                  public ModalPopupViewControllerDelegate {
public:
    static constexpr double kWidth = 711;
    static constexpr double kFolderColumnWidth = 300;
    static constexpr int kNoticeTag = 0;
    static constexpr int kDeleteFoldersTag = 1;
    static constexpr int kDeleteMoviesTag = 2;
    static constexpr int kFolderNameTag = 4;
    static constexpr int kMoveErrorTag = 5;

    MovieFolderViewController();

    const std::shared_ptr<ui::Button>& editButton() const { return editButton_; }
    const std::shared_ptr<ui::Button>& addButton() const { return addButton_; }
    const std::shared_ptr<ui::Button>& deleteButton() const { return deleteButton_; }
    const std::shared_ptr<ui::Button>& listEditButton() const { return listEditButton_; }
    const std::shared_ptr<ui::Button>& listDeleteButton() const { return listDeleteButton_; }
    const std::shared_ptr<ui::Button>& listMoveButton() const { return listMoveButton_; }
    const std::shared_ptr<ui::Button>& musicButton() const { return musicButton_; }
    const std::shared_ptr<ui::TextField>& folderNameField() const { return folderNameField_; }
    const std::shared_ptr<ui::PopoverController>& popoverController() const { return popoverController_; }
    const std::shared_ptr<MovieFolderTableViewController>& movieFolderTableViewController() const { return folderColumn_; }
    const std::shared_ptr<MovieListTableViewController>& movieListTableViewController() const { return movieList_; }
    const std::shared_ptr<MusicControlView>& musicControlView() const { return musicControlView_; }
    // The open move dialog, if any.
    std::shared_ptr<ModalPopupViewController> moveDialog() const { return moveDialog_.lock(); }

    bool isViewLocked() override { return false; }
    void reloadFolder() override;

    void doAddFolder(ui::Control&);
    void addFolder(ui::Control&);
    void doEditFolder(ui::Control&);
    void doDeleteFolder(ui::Control&);
    void doEditMovie(ui::Control&);
    void doDeleteMovie(ui::Control&);
    void doMoveMovie(ui::Control&);
    void doReload(ui::Control&);
    // Both lists reloaded (the movie list's fetched list is not rebuilt).
    void reloadLists();
    // Shows or hides the audio panel above the folder column (the movie toolbar's music button).
    void doMusicMode(ui::Control&);
    void removeMusicControlView();
    // The picker's move: failures are told once.
    void tellMoveFailures(int failed);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int buttonIndex) override;
    bool shouldChangeCharactersInRange(ui::TextField&, size_t location, size_t length, const std::string& replacement) override;
    void popoverControllerDidDismissPopover(ui::PopoverController&) override;
    void didCloseDialogView(ModalPopupViewController&) override;

private:
    std::shared_ptr<MovieFolderViewController> self();
    void showAlert(const std::string& title, const std::string& message, int tag, bool confirm);
    void deleteMarkedFolders();
    void deleteMarkedMovies();

    std::shared_ptr<ui::Button> editButton_, addButton_, deleteButton_, listEditButton_, listDeleteButton_, listMoveButton_;
    std::shared_ptr<ui::Button> musicButton_;
    std::shared_ptr<ui::Toolbar> folderToolbar_, movieToolbar_;
    std::shared_ptr<ui::TextField> folderNameField_;
    std::shared_ptr<ui::PopoverController> popoverController_;
    std::shared_ptr<MovieFolderTableViewController> folderColumn_;
    std::shared_ptr<MovieListTableViewController> movieList_;
    std::shared_ptr<MusicControlView> musicControlView_;
    std::weak_ptr<ModalPopupViewController> moveDialog_;
};
