// Picture of the main window with a small sample project open, for the README. Runs only
// when KORVANE_SCREENSHOT names the PNG to write (scripts/screenshot.sh sets it).
#include "main_fixture.h"

#include <QAction>
#include <QPixmap>

using namespace korvane;
using namespace korvane::testing;

// Runs only when KORVANE_SCREENSHOT names the PNG to write; otherwise the test is skipped, so
// ordinary test runs write no file.
class MainScreenshot : public QObject {
    Q_OBJECT

private slots:
    void grabWindowWithSampleProject() {
        const QString target = qEnvironmentVariable("KORVANE_SCREENSHOT");
        if (target.isEmpty())
            QSKIP("KORVANE_SCREENSHOT is not set");
        WindowFixture f;
        // A small project of files of varied sizes under nested folders, so the list shows several
        // rows with different sizes.
        const std::string in = f.Folder("Vessmoor"), out = f.Folder("patch");
        WriteBytes(in + "vessmoor.exe", SampleBytes(1843200, 1));
        WriteBytes(in + "readme.txt", std::string(5000, 't'));
        WriteBytes(in + "data/maps/harbor.map", SampleBytes(262144, 2));
        WriteBytes(in + "data/maps/lighthouse.map", SampleBytes(190000, 3));
        WriteBytes(in + "data/textures/stone.dds", SampleBytes(700000, 4));
        WriteBytes(in + "data/sounds/gulls.ogg", SampleBytes(90000, 5));
        f.Build(in, out);
        // Without an open project the picture would show an empty window.
        QVERIFY(f.Form->Project());

        TMainForm& form = *f.Form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Captions use backslashes as separators; if the row is absent the picture is taken
        // without a selection rather than failing.
        if (QTreeWidgetItem* row = f.Row("data\\maps\\harbor.map"))
            row->setSelected(true);
        form.ListView->setFocus();
        // Lets the selection and focus repaint before the window is grabbed; save fails the test
        // if the PNG cannot be written.
        QCoreApplication::processEvents();
        QVERIFY(form.grab().save(target, "PNG"));
    }
};

QTEST_MAIN(MainScreenshot)
#include "main_screenshot.moc"
