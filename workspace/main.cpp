// Program start: the application object, the main window and the top-level error report.
#include "workspace/Main.h"
#include "model/ProgramVersion.h"
#include "workspace/ErrorReport.h"

#include <QApplication>

#include <exception>
#include <iostream>

namespace {

constexpr const char* HelpText =
    "Prepares patch sets for the Vessmoor auto-update client in a window.\n"
    "Usage: korvane [OPTIONS] [PROJECT]\n"
    "\n"
    "Positionals:\n"
    "  PROJECT                     Project folder to open at start\n"
    "\n"
    "Options:\n"
    "  -h,--help                   Print this help message and exit\n"
    "  --version                   Print the version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are taken too. Without a window, use\n"
    "korvane-cli.\n";

// Errors that escape an event handler land in the error box and the program goes on.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            korvane::ShowErrorBox(activeWindow(), error.what());
        } catch (...) {
            korvane::ShowErrorBox(activeWindow(), "Unknown error");
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    // Answered before the application object, which needs a display.
    if (korvane::AsksForHelp(argc, argv)) {
        std::cout << HelpText;
        return 0;
    }
    if (korvane::AsksForVersion(argc, argv)) {
        std::cout << korvane::VersionLine("korvane") << '\n';
        return 0;
    }
    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    // No display name: Qt would append it to every window title.
    QApplication::setDesktopFileName(QStringLiteral("korvane"));

    korvane::TMainForm form;
    form.show();
    // "korvane PROJECT" opens that project; Qt has taken its own options out of the list.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1 && !arguments.at(1).startsWith(QLatin1Char('-')))
        form.OpenProject(arguments.at(1).toStdString());
    return app.exec();
}
