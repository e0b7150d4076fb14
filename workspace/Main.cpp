/*
 * Builds and runs the main window of the project editor: actions, menus, a three-column list of
 * the open project's entries and a status bar with totals. Every action goes through Run, which
 * turns an exception into an error box and then calls AfterCommand to refresh the enabled actions,
 * the title, the totals and the recent list. The open project is held by FOpen; its AboutToChange,
 * Changed and IndexTouched signals clear the list, fill it again and reload the entries when the
 * index changes on disk. Opening takes a shared project session, and the user may retry while
 * another program holds the project.
 */
#include "workspace/Main.h"

#include "dialogs/About.h"
#include "dialogs/Browse4Folder.h"
#include "dialogs/ElidedLabel.h"
#include "dialogs/FullTextTips.h"
#include "dialogs/Modal.h"
#include "dialogs/Options.h"
#include "dialogs/Progress.h"
#include "dialogs/StatusHints.h"
#include "dialogs/settings/PatcherOptions.h"
#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ProjectSession.h"
#include "workspace/ErrorReport.h"
#include "workspace/OpenProject.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace korvane {

std::function<void(TProgressBox*)> TMainForm::ProgressWatch;

namespace {

// Column 0 of each row holds its TPatchItem's address under this role; RowItem reads it back.
constexpr int RowItemRole = Qt::UserRole;

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Korvane for Vessmoor"));
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    // FOpen must exist before CreateControls connects to its signals and before FormCreate calls
    // Forget.
    FOpen = new TOpenProject(this);
    CreateActions();
    CreateMenus();
    CreateControls();
    setMinimumSize(400, 300);
    // The menu bar's height is added so the area below it starts 488 pixels high.
    resize(689, 488 + menuBar()->sizeHint().height());
    // Centred on the screen's free area first; RestoreWindowState may then move and size it again.
    if (const QScreen* screen = this->screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    RestoreWindowState();
    setAcceptDrops(true);
    FormCreate();
    // Sets the actions, title and totals for the state with no project before the window is shown.
    AfterCommand();
}

TMainForm::~TMainForm() {
    // FormDestroy may already have run from closeEvent; its FDestroyed flag makes the second call
    // do nothing.
    FormDestroy();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StatusBar && event->type() == QEvent::Resize)
        FitTotals();
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Disabled means a job is running on the project: the window takes no input. The close
    // box asks whether to stop the job; the window closes once it has stopped.
    if (!isEnabled()) {
        event->ignore();
        // The question is asked only once per close and only while a busy box exists; Cancel is
        // clicked only when the box has one. The window then closes through AfterCommand, which
        // sees FCloseWhenDone.
        if (!FCloseWhenDone && FBusyBox &&
            AskYesNo(FBusyBox, "A build is running. Cancel it and close the window?")) {
            FCloseWhenDone = true;
            if (FBusyBox->CancelButton)
                FBusyBox->CancelClick();
        }
        return;
    }
    QMainWindow::closeEvent(event);
    // State is saved only when the close is accepted; an ignored close keeps the window as it is.
    if (event->isAccepted())
        FormDestroy();
}

void TMainForm::CreateActions() {
    auto make = [this](QAction*& action, const char* name, const char* caption,
                       const char* category, const char* hint, QKeySequence key,
                       void (TMainForm::*handler)()) {
        action = new QAction(QString::fromUtf8(caption), this);
        action->setObjectName(QString::fromUtf8(name));
        action->setProperty("category", QString::fromUtf8(category));
        if (hint)
            SetHint(action, hint);
        if (!key.isEmpty())
            action->setShortcut(key);
        // Window-wide keys, so that Ctrl+C reaches Close even when the list has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        // Each action runs through Run, so a failing handler shows an error box instead of ending
        // the event loop.
        connect(action, &QAction::triggered, this, [this, handler] { Run(handler); });
        addAction(action);
    };
    make(FileNew, "FileNew", "&New", "File", "New|Create new project",
         QKeySequence(Qt::CTRL | Qt::Key_N), &TMainForm::FileNewExecute);
    make(FileOpen, "FileOpen", "&Open", "File", "Open|Open existing project",
         QKeySequence(Qt::CTRL | Qt::Key_O), &TMainForm::FileOpenExecute);
    make(FileClose, "FileClose", "&Close", "File", "Close|Close current project",
         QKeySequence(Qt::CTRL | Qt::Key_C), &TMainForm::FileCloseExecute);
    make(FileVerify, "FileVerify", "&Verify Project", "File",
         "Verify Project|Check every archive of the project against its entry", QKeySequence(),
         &TMainForm::FileVerifyExecute);
    make(FilePublish, "FilePublish", "&Publish...", "File",
         "Publish|Copy the project to where clients download it", QKeySequence(),
         &TMainForm::FilePublishExecute);
    make(EditAddFiles, "EditAddFiles", "A&dd Files ...", "Edit",
         "Add Files ...|Add files in current project", QKeySequence(Qt::Key_Insert),
         &TMainForm::EditAddFilesExecute);
    make(ListDelete, "ListDelete", "De&lete", "List", "Delete|Delete selected item(s)",
         QKeySequence(Qt::Key_Delete), &TMainForm::ListDeleteExecute);
    make(ListSelectAll, "ListSelectAll", "Select &All", "List", "Select All|Select all items",
         QKeySequence(Qt::CTRL | Qt::Key_A), &TMainForm::ListSelectAllExecute);
    make(EditOptions, "EditOptions", "&Options", "Edit", "Application options", QKeySequence(),
         &TMainForm::EditOptionsExecute);
    make(ListRefresh, "ListRefresh", "&Refresh", "List", "Refresh|Read the project again from disk",
         QKeySequence(Qt::Key_F5), &TMainForm::ListRefreshExecute);
    make(FileExitItem, "FileExitItem", "E&xit", "File", "Exit|Exit application", QKeySequence(),
         &TMainForm::FileExitExecute);
    make(HelpAboutItem, "HelpAboutItem", "&About...", "Help",
         "About|Displays program information, version number, and copyright", QKeySequence(),
         &TMainForm::HelpAboutItemClick);
}

void TMainForm::CreateMenus() {
    FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    FileMenu->menuAction()->setStatusTip(QStringLiteral("File related commands"));
    FileMenu->addAction(FileNew);
    FileMenu->addAction(FileOpen);
    RecentMenu = FileMenu->addMenu(QStringLiteral("Open &Recent"));
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
    RecentMenu->menuAction()->setStatusTip(QStringLiteral("Open one of the last projects"));
    // The recent list is built each time the menu opens, so it shows the projects remembered last.
    connect(RecentMenu, &QMenu::aboutToShow, this, &TMainForm::FillRecentMenu);
    FileMenu->addAction(FileClose);
    FileMenu->addSeparator();
    FileMenu->addAction(EditAddFiles);
    FileMenu->addSeparator();
    FileMenu->addAction(FileVerify);
    FileMenu->addAction(FilePublish);
    FileMenu->addSeparator();
    FileMenu->addAction(FileExitItem);

    // A top-level item without a sub-menu: a click in the menu bar runs the action.
    menuBar()->addAction(EditOptions);

    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    HelpMenu->menuAction()->setStatusTip(QStringLiteral("Help topics"));
    HelpMenu->addAction(HelpAboutItem);

    PopupMenu = new QMenu(this);
    PopupMenu->addAction(ListDelete);
    PopupMenu->addAction(ListSelectAll);
    PopupMenu->addAction(ListRefresh);
    PopupMenu->addSeparator();
    PopupMenu->addAction(EditAddFiles);

    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    for (QMenu* menu : {FileMenu, HelpMenu, PopupMenu}) {
        menu->setToolTipsVisible(true);
        // Enabled states are brought up to date just before any of these menus opens.
        connect(menu, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
    }
}

void TMainForm::CreateControls() {
    StatusBar = statusBar();
    StatusBar->setFixedHeight(19);
    StatusBar->setSizeGripEnabled(false);
    // Shown whenever no hint is: status tips are temporary messages over it.
    // The totals come first when both do not fit: the product line is cut at a word.
    Tagline = new TElidedLabel(
        QStringLiteral("Korvane for Vessmoor: patch sets for the Vessmoor updater"));
    Tagline->setObjectName(QStringLiteral("Tagline"));
    StatusBar->addWidget(Tagline, 1);
    // Permanent, so hints shown over the bar leave the totals in view; clear of the edge.
    StatusTotals = new QLabel(StatusBar);
    StatusTotals->setObjectName(QStringLiteral("StatusTotals"));
    StatusTotals->setContentsMargins(0, 0, 6, 0);
    StatusBar->addPermanentWidget(StatusTotals);
    // The filter calls FitTotals on each resize of the bar.
    StatusBar->installEventFilter(this); // the totals' form follows the bar's width

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(3, 3, 3, 3);
    GroupBox = new QGroupBox(central);
    centralLayout->addWidget(GroupBox);
    auto* groupLayout = new QVBoxLayout(GroupBox);
    groupLayout->setContentsMargins(2, 2, 2, 2);

    ListView = new QTreeWidget(GroupBox);
    ListView->setObjectName(QStringLiteral("ListView"));
    GroupBox->setObjectName(QStringLiteral("GroupBox"));
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    groupLayout->addWidget(ListView);
    ListView->setColumnCount(3);
    ListView->setHeaderLabels(
        {QStringLiteral("Filename"), QStringLiteral("Size"), QStringLiteral("Ratio %")});
    ListView->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    ListView->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    ListView->setRootIsDecorated(false);
    ListView->setItemsExpandable(false);
    ListView->setUniformRowHeights(true);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The window orders the rows itself (SortByColumn), from keys made once per refresh.
    ListView->setSortingEnabled(false);
    QHeaderView* header = ListView->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(FSortColumn, FSortOrder);
    connect(header, &QHeaderView::sectionClicked, this, &TMainForm::SortByColumn);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(60);
    ListView->setColumnWidth(0, 200);
    ListView->setColumnWidth(1, 100);
    ListView->setColumnWidth(2, 60);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, &TMainForm::UpdateTotals);
    // Smallest widths per column; the header only knows one for all.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // Dragging Size to 40 pixels snaps it back to 65; widths of columns outside 0 to 2 are
        // left as they are.
        static constexpr int smallest[] = {125, 65, 60};
        if (column >= 0 && column < 3 && width < smallest[column])
            ListView->setColumnWidth(column, smallest[column]);
    });
    // The selection stays visible when the list loses the focus.
    QPalette palette = ListView->palette();
    // The inactive highlight is copied from the active one so selected rows look the same without
    // focus.
    palette.setBrush(QPalette::Inactive, QPalette::Highlight,
                     palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    // While a job runs the window is disabled; the list stays as readable as ever.
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::Base, QPalette::Highlight, QPalette::HighlightedText,
          QPalette::WindowText, QPalette::ButtonText})
        palette.setBrush(QPalette::Disabled, role, palette.brush(QPalette::Active, role));
    ListView->setPalette(palette);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu->popup(ListView->viewport()->mapToGlobal(at)); });
    ListView->setItemDelegate(new TFullTextTips(ListView)); // long names show whole on hover
    setCentralWidget(central);

    connect(FOpen, &TOpenProject::AboutToChange, this, [this] {
        // Rows hold raw addresses of entries, so they are removed before the entries change.
        ListView->clear(); // no row may outlive its item
        FProblems.clear(); // other entries: the marks of a verify say nothing about them
    });
    connect(FOpen, &TOpenProject::Changed, this, &TMainForm::FillList);
    connect(FOpen, &TOpenProject::IndexTouched, this, &TMainForm::IndexChanged);
}

// Wraps a member handler in a function so both forms share one error path.
void TMainForm::Run(void (TMainForm::*handler)()) {
    Run([this, handler] { (this->*handler)(); });
}

void TMainForm::Run(const std::function<void()>& command) {
    try {
        // Every exception a command throws ends here; a box reports it, and the window goes on.
        command();
    } catch (const std::exception& error) {
        UpdateActions();
        ShowErrorBox(this, error.what());
    } catch (...) {
        UpdateActions();
        ShowErrorBox(this, "Unknown error");
    }
    // Runs after success and failure alike, so actions and totals always match the project left
    // behind.
    AfterCommand();
}

void TMainForm::AfterCommand() {
    UpdateActions();
    UpdateTitle();
    UpdateTotals();
    RememberRecent();
    // The close is queued, so it happens after the current command has returned rather than inside
    // it.
    if (FCloseWhenDone)
        QTimer::singleShot(0, this, &QWidget::close);
}

void TMainForm::FormCreate() {
    FInputDir = PatcherOptions().InputDir();
    FOutputDir = PatcherOptions().OutputDir();
    // Starts with no project open, whatever FOpen held.
    FOpen->Forget();
}

void TMainForm::FormDestroy() {
    // Runs once, from closeEvent or the destructor, whichever comes first.
    if (FDestroyed)
        return;
    FDestroyed = true;
    SaveWindowState();
    if (ListView)
        ListView->clear();
    FOpen->Forget();
    PatcherOptions().SetInputDir(FInputDir);
    PatcherOptions().SetOutputDir(FOutputDir);
    // The folders are stored before the options are released.
    ReleasePatcherOptions();
}

void TMainForm::EnableIfProject(QAction* action) {
    action->setEnabled(FOpen->IsOpen());
}

void TMainForm::EnableIfNoProject(QAction* action) {
    action->setEnabled(!FOpen->IsOpen());
}

void TMainForm::UpdateActions() {
    EnableIfNoProject(FileNew);
    EnableIfNoProject(FileOpen);
    EnableIfNoProject(RecentMenu->menuAction());
    EnableIfProject(FileClose);
    EnableIfProject(EditAddFiles);
    EnableIfProject(FileVerify);
    EnableIfProject(FilePublish);
    EnableIfProject(ListDelete);
    EnableIfProject(ListSelectAll);
}

const tStringHash<TPatchItem>* TMainForm::Project() const {
    return FOpen->Entries();
}

const std::string& TMainForm::ProjectCodePage() const {
    return FOpen->CodePage();
}

TPatchItem* TMainForm::RowItem(const QTreeWidgetItem* row) {
    // The address is valid only while the entries live; the list is cleared before they change.
    return reinterpret_cast<TPatchItem*>(row->data(0, RowItemRole).value<quintptr>());
}

void TMainForm::FileExitExecute() {
    close();
}

std::string TMainForm::PickFolder(const char* title, const std::string& initialDir) {
    TBrowse4Folder picker(this);
    picker.Title = title;
    picker.ShowTitle = true;
    picker.InitialDir = initialDir;
    picker.Options |= TBrowse4Folder::HideNewFolderButton;
    picker.Execute();
    const std::string selected = picker.SelectedFolder();
    // An empty choice or a folder that no longer exists returns an empty string, which callers
    // take as a cancel; otherwise a trailing delimiter is added.
    if (selected.empty() || !DirectoryExists(selected))
        return {};
    return IncludeTrailingPathDelimiter(selected);
}

void TMainForm::FileOpenExecute() {
    const std::string folder = PickFolder(SSelectProjectFolder, FOutputDir);
    // An empty folder means the picker was cancelled.
    if (folder.empty())
        return;
    OpenFolder(folder);
}

void TMainForm::OpenFolder(const std::string& folder) {
    FOutputDir = folder;
    // Asked before the lock: no other run waits while the question is up.
    const std::string codePage = ChooseCodePage(FOutputDir, PatcherOptions().CodePage());
    // An empty code page means the user cancelled the choice.
    if (codePage.empty())
        return;
    const auto session = OpenSession(TLockMode::Shared, codePage);
    // A null session means the user chose Cancel while the project was in use.
    if (!session)
        return;
    auto map = session->ReadEntries();
    // Thrown through Run into an error box; the open project is left as it was, though FOutputDir
    // already names the new folder.
    if (map->Count() == 0)
        throw Exception("The folder \"" + FOutputDir + "\" holds no patch list");
    // The code page is stored before Set, so the handlers of Changed see the page the entries were
    // read with.
    FOpen->SetCodePage(codePage);
    SetProject(std::move(map));
}

std::unique_ptr<TProjectSession> TMainForm::OpenSession(TLockMode mode,
                                                        const std::string& codePage) {
    // Loops until a session opens or the user declines; exceptions other than EProjectInUse go on
    // to the caller.
    for (;;) {
        try {
            return std::make_unique<TProjectSession>(FOutputDir, mode, false, TCodePage(codePage));
        } catch (const EProjectInUse& error) {
            // korvane-cli may be done in a moment: the user can wait and try again.
            if (AskWarning(this, ErrorBoxText(Capitalized(error.what())),
                           {{QMessageBox::Retry, "Retry"}, {QMessageBox::Cancel, "Cancel"}},
                           QMessageBox::Retry) != QMessageBox::Retry)
                return nullptr;
        }
    }
}

void TMainForm::SetProject(ItemMapPtr<TPatchItem> project) {
    FOpen->Set(FOutputDir, std::move(project));
}

void TMainForm::IndexChanged() {
    if (!FOpen->IsOpen())
        return;
    // Not in the middle of a command of this window: later, when it is done.
    if (!isEnabled() || QApplication::activeModalWidget()) {
        FOpen->RetryLater();
        return;
    }
    FOpen->Watch();
    // Watch is renewed before the test, so a change made after this point raises IndexTouched
    // again.
    if (!FOpen->ChangedOnDisk())
        return; // this window's own commit, or no change of the index
    Run([this] {
        try {
            const TProjectSession session(FOutputDir, TLockMode::Shared, false,
                                          TCodePage(FOpen->CodePage()));
            FOpen->ReloadIfChanged(session);
        } catch (const EProjectInUse&) {
            // Another program holds the project; its result is read on the next try.
            FOpen->RetryLater(); // its commit is under way: read the result
        }
    });
}

void TMainForm::FileCloseExecute() {
    SetProject(nullptr);
}

void TMainForm::ListRefreshExecute() {
    // Marks from a verify are dropped whether or not the entries are read again.
    FProblems.clear();
    if (FOpen->IsOpen()) {
        // Read again whatever the index says: an archive removed or replaced by hand shows
        // as it is on disk now.
        if (const auto session = OpenSession(TLockMode::Shared, FOpen->CodePage())) {
            SetProject(session->ReadEntries());
            return;
        }
    }
    // Without a project this only empties the list and updates the totals.
    FillList();
}

void TMainForm::FillList() {
    // Painting is held off while every row is added in one call.
    ListView->setUpdatesEnabled(false);
    ListView->clear();
    if (tStringHash<TPatchItem>* entries = FOpen->Entries()) {
        const std::vector<TPatchItem*> rows = RowsInListOrder(*entries);
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(rows.size()));
        for (TPatchItem* item : rows) {
            auto* row = new QTreeWidgetItem;
            row->setText(0, QString::fromStdString(item->Original().FileName));
            row->setText(1, QString::fromStdString(FormatFileSize(item->Original().Size)));
            row->setText(2, QString::fromStdString(FormatRatio(*item)));
            row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            row->setData(0, RowItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
            items.append(row);
        }
        ListView->addTopLevelItems(items);
        // Marks come first, then the rank keys, then the sort that uses them.
        ShowProblemMarks();
        RankRows();
        ApplySort();
    }
    ListView->setUpdatesEnabled(true);
    UpdateTotals();
}

void TMainForm::ListSelectAllExecute() {
    ListView->selectAll();
}

void TMainForm::EditOptionsExecute() {
    const bool open = FOpen->IsOpen();
    // The open project's page is passed so the box can show it; a rejected box changes nothing
    // here.
    if (ExecModal(new TOptionsBox(this, open ? FOpen->CodePage() : std::string())) !=
        QDialog::Accepted)
        return;
    const std::string chosen = PatcherOptions().CodePage();
    // A new page does not reach the open project: it keeps the one its entries were read with.
    if (open && chosen != FOpen->CodePage())
        ShowInfoBox(this, "The code page " + chosen +
                              " applies to the next project opened or made. The open project "
                              "keeps " +
                              FOpen->CodePage() + ".");
}

void TMainForm::HelpAboutItemClick() {
    ExecModal(new TAboutBox(this));
}

} // namespace korvane
