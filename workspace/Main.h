#pragma once

#include "model/FileItem.h"
#include "model/PatchItem.h"
#include "model/hashtable.h"
#include "workers/ScanDirThread.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvane {

class TOpenProject;
class TProgressBox;
struct TBatchJob;
struct TVerifyReport;
class TProjectCommit;
class TProjectSession;
enum class TLockMode;

// The program's main window: the open project, its list and every command on it.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Actions (one per command, shared by the menus and the keys).
    QAction* FileNew = nullptr;
    QAction* FileOpen = nullptr;
    QAction* FileClose = nullptr;
    QAction* FileVerify = nullptr;  // File > Verify Project
    QAction* FilePublish = nullptr; // File > Publish...
    QAction* EditAddFiles = nullptr;
    QAction* ListDelete = nullptr;
    QAction* ListSelectAll = nullptr;
    QAction* EditOptions = nullptr;
    QAction* ListRefresh = nullptr;
    QAction* FileExitItem = nullptr;
    QAction* HelpAboutItem = nullptr;

    QMenu* FileMenu = nullptr;
    QMenu* RecentMenu = nullptr; // File > Open Recent: the last projects, newest first
    QMenu* HelpMenu = nullptr;
    QMenu* PopupMenu = nullptr;
    QStatusBar* StatusBar = nullptr;
    QGroupBox* GroupBox = nullptr;
    QTreeWidget* ListView = nullptr;
    QLabel* StatusTotals = nullptr; // "N entries, X original, Y archives"
    QLabel* Tagline = nullptr;      // the product line; gives way to the totals

    // Published handlers.
    void FormCreate();
    void FormDestroy();
    void EnableIfProject(QAction* action);
    void EnableIfNoProject(QAction* action);
    void FileNewExecute();
    void EditAddFilesExecute();
    void FileOpenExecute();
    void FileCloseExecute();
    void FileVerifyExecute();
    void FilePublishExecute();
    void FileExitExecute();
    void ListRefreshExecute();
    void ListSelectAllExecute();
    void ListDeleteExecute();
    void EditOptionsExecute();
    void HelpAboutItemClick();

    // Enabled states from whether a project is open.
    void UpdateActions();

    // The patch item a row shows (null once detached).
    static TPatchItem* RowItem(const QTreeWidgetItem* row);

    const std::string& InputDir() const { return FInputDir; }
    const std::string& OutputDir() const { return FOutputDir; }
    const tStringHash<TPatchItem>* Project() const;
    // The code page the open project's names are read and written in: the Options' one when
    // it was opened or made, whatever the Options say later.
    const std::string& ProjectCodePage() const;

    // Opens the project in folder as Open does, errors in the error box (the command line,
    // Open Recent).
    void OpenProject(const std::string& folder);
    // A folder dropped on the window: Add Files from it, or New with it as the input.
    void DropFolder(const std::string& folder);

    // The list's order: a header click sorts by that column, a second click reverses.
    void SortByColumn(int column);
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortOrder() const { return FSortOrder; }

    // Called with every progress window a command opens, right after it is shown; tests
    // watch the texts through it.
    static std::function<void(TProgressBox*)> ProgressWatch;
    // Threads of a build; 0 means one per core.
    static int BuildJobs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateControls();
    // Runs a command: an escaping error goes to the top-level error report, and the
    // enabled states follow whatever the command left.
    void Run(void (TMainForm::*handler)());
    void Run(const std::function<void()>& command);

    // A folder from the picker, ending with '/'; empty when cancelled or not a folder.
    std::string PickFolder(const char* title, const std::string& initialDir);
    void ScanFolder(tStringHash<TFileItem>& scanMap);
    // The scanned files the build would keep as they are in the open project (same size,
    // CRC-32 and archive), by name; reads only files whose entry lists their size.
    std::set<std::string> FindUnchanged(const tStringHash<TFileItem>& scanMap);
    void BuildArchives(tStringHash<TFileItem>& scanMap, tStringHash<TPatchItem>& newMap,
                       TProjectCommit& commit);
    void ShowBusy(TProgressBox* box); // disables the window, shows the box as busy
    // Runs job on a worker thread behind the progress box, which shows state and sets its
    // Stop on Cancel; false when cancelled. The job's error is raised here. owner: the window
    // the command was given in (this one or a dialog of it).
    bool RunBatchJob(QWidget& owner, const QString& title, TBatchJob& state,
                     const std::function<void()>& job);
    void ReportLeftOut();
    void OpenFolder(const std::string& folder);
    // The project folder opened with its lock, names in codePage; while another run holds it
    // the user may try again. Null when the user gave up.
    std::unique_ptr<TProjectSession> OpenSession(TLockMode mode, const std::string& codePage);
    // The code page to open folder's index in: codePage, or what the user chose when the
    // names look written in another one; empty when the user would rather not open it.
    std::string ChooseCodePage(const std::string& folder, const std::string& codePage);
    void SetProject(ItemMapPtr<TPatchItem> project); // read from the output folder's index
    // Another program may commit to the open project: the list follows its index.
    void IndexChanged();

    // What follows every command: title, totals, recent projects.
    void AfterCommand();
    void UpdateTitle();
    void FillList(); // the rows from the project in memory
    // Verify's problems stay marked on their rows until the next verify or refresh.
    void MarkProblems(const TVerifyReport& report);
    void ShowProblemMarks();
    void UpdateTotals();
    void FitTotals();          // the longest form of the totals that fits the status bar
    void ApplySort();          // puts the rows in the current order
    void RankRows();           // the name order of the rows, kept for sorting
    bool ConfirmDelete();      // asks before the selected entries go
    void RestoreWindowState(); // size, position, column widths of the last run
    void SaveWindowState();
    void RememberRecent();
    void FillRecentMenu();

    QStringList FTotalsForms;        // the totals, longest first
    bool FBuildCancelled = false;    // the last build was stopped by Cancel
    bool FCloseWhenDone = false;     // the user closed the window during a build
    QPointer<TProgressBox> FBusyBox; // the progress box of the job running
    std::string FDroppedFolder;      // the next Add Files takes this instead of asking
    std::string FRecentSeen;         // the project folder last put in the recent list
    int FSortColumn = 0;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;

    std::string FInputDir;
    std::string FOutputDir;
    TOpenProject* FOpen = nullptr;            // the project shown; owned as a child
    std::vector<TLeftOut> FLeftOut;           // files a build could not take, and why
    std::map<std::string, QString> FProblems; // entry name: what the last verify found
    bool FDestroyed = false;
};

} // namespace korvane
