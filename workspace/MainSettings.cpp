// What the window remembers between runs: its frame, its column widths, the last projects.
#include "workspace/Main.h"

#include "dialogs/settings/WindowSettings.h"
#include "workspace/OpenProject.h"

#include <QAction>
#include <QByteArray>
#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

namespace korvane {

void TMainForm::RestoreWindowState() {
    const TWindowSettings settings = TWindowSettings::Read();
    // restoreGeometry gets the stored bytes only when some were saved; otherwise the window keeps
    // its default frame.
    if (!settings.Geometry.empty())
        restoreGeometry(QByteArray(reinterpret_cast<const char*>(settings.Geometry.data()),
                                   static_cast<qsizetype>(settings.Geometry.size())));
    // The Filename column stretches with the window; the others keep their widths.
    const int columns = std::min<int>(static_cast<int>(settings.ColumnWidths.size()), 3);
    // Only columns 1 and 2 are set, and only as many as were saved: with two widths stored, only
    // column 1 changes.
    for (int column = 1; column < columns; ++column)
        ListView->setColumnWidth(column, settings.ColumnWidths[static_cast<size_t>(column)]);
}

void TMainForm::SaveWindowState() {
    // A window never shown has no frame of its own to remember.
    if (!isVisible())
        return;
    TWindowSettings settings;
    const QByteArray geometry = saveGeometry();
    settings.Geometry.assign(geometry.begin(), geometry.end());
    settings.WriteGeometry();
    // All three widths are written, column 0 too, though the restore skips it.
    for (int column = 0; column < 3; ++column)
        settings.ColumnWidths.push_back(ListView->columnWidth(column));
    settings.WriteColumnWidths();
}

void TMainForm::RememberRecent() {
    // FRecentSeen keeps repeated calls for the same project from rewriting the list.
    if (!FOpen->IsOpen() || FOutputDir == FRecentSeen)
        return;
    FRecentSeen = FOutputDir;
    // The list is read afresh before adding, so the entries saved earlier are kept.
    TWindowSettings settings = TWindowSettings::Read();
    settings.AddRecentProject(FOutputDir);
    settings.WriteRecentProjects();
}

void TMainForm::FillRecentMenu() {
    RecentMenu->clear();
    const TWindowSettings settings = TWindowSettings::Read();
    int number = 0;
    for (const std::string& folder : settings.RecentProjects) {
        ++number;
        QString caption = QString::fromStdString(folder);
        // A literal & is doubled so that it is not taken as a shortcut marker; the leading &%1
        // makes the number the shortcut.
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = RecentMenu->addAction(QStringLiteral("&%1 %2").arg(number).arg(caption));
        action->setStatusTip(QStringLiteral("Open ") + QString::fromStdString(folder));
        // Entries are disabled while a project is open, since OpenProject then does nothing.
        action->setEnabled(!FOpen->IsOpen());
        connect(action, &QAction::triggered, this, [this, folder] { OpenProject(folder); });
    }
    if (number == 0)
        RecentMenu->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

} // namespace korvane
