// Program start: the application object, the main window and the top-level error report.
#include "workspace/Main.h"
#include "model/ProgramVersion.h"
#include "workspace/ErrorReport.h"

#include <QApplication>

#include <exception>
#include <iostream>

namespace {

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
    return app.exec();
}
