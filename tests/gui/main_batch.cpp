// The window's build through the parallel engine: the same bytes as korvane-cli, the batch's
// progress, Cancel, and a window that keeps serving events meanwhile.
#include "main_fixture.h"

#include "dialogs/Progress.h"
#include "model/ListRows.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <map>
#include <sstream>

#ifdef KORVANE_TEST_WITH_CLI
#include "cli/CliMain.h"
#endif

using namespace korvane;
using namespace korvane::testing;

namespace {

// Every file below folder by relative path, with its bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
    // Keys are paths relative to folder; an empty folder gives an empty map, and comparing two
    // maps compares names and bytes.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
    return files;
}

// Twelve files: three at the top, one of them empty, and nine under data/level0 to data/level2 of
// 5000 to 37000 bytes, 292000 bytes in all.
void WriteSampleTree(const std::string& in) {
    WriteFile(in + "game.exe", SampleBytes(100000, 1));
    WriteFile(in + "readme.txt", std::string(3000, 'r'));
    WriteFile(in + "empty.dat", "");
    for (int i = 0; i < 9; ++i)
        WriteFile(in + "data/level" + std::to_string(i % 3) + "/part" + std::to_string(i) + ".pak",
                  SampleBytes(5000 + 4000 * i, 10 + i));
}

// Restores the default number of build threads.
struct JobsScope {
    explicit JobsScope(int jobs) { TMainForm::BuildJobs = jobs; }
    // The destructor also runs when a QVERIFY returns early, so a failed test cannot leave its
    // thread count for the next.
    ~JobsScope() { TMainForm::BuildJobs = 0; }
};

} // namespace

class MainBatchTest : public QObject {
    Q_OBJECT

private slots:
    // One and three build threads must both give the command line's bytes.
    void sameBytesAsTheCommandLine_data() {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one job") << 1;
        QTest::newRow("three jobs") << 3;
    }
    void sameBytesAsTheCommandLine() {
        QFETCH(int, jobs);
        const JobsScope threads(jobs);
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out"), cli = f.Folder("cli");
        WriteSampleTree(in);
        f.Build(in, out);
        QVERIFY(f.Boxes.empty());
        // All twelve sample files, the empty one included, are in the project.
        QCOMPARE(f.Form->Project()->Count(), 12);

#ifdef KORVANE_TEST_WITH_CLI
        // Kept in an array so the c_str pointers in argv stay valid during the call.
        const std::string args[] = {"korvane-cli", "new", in, cli, "--quiet"};
        const char* argv[] = {args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(),
                              args[4].c_str()};
        std::ostringstream output, errors;
        // Five arguments; success is exit code 0.
        QCOMPARE(cli::RunCli(5, argv, output, errors, false), 0);
#else
        // Without the command line, the window's build has still been checked above.
        QSKIP("built without korvane-cli");
#endif
        const auto window = Tree(out), command = Tree(cli);
        QCOMPARE(window.size(), size_t(13)); // twelve archives and the list
        // Same file names with the same bytes in both folders.
        QVERIFY(window == command);
    }

    void progressShowsTheWholeBatch() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteSampleTree(in);
        QStringList texts;
        // Becomes null when the box is destroyed, which the polled check at the end waits for.
        QPointer<TProgressBox> batchBox;
        // Called with each progress box the window opens; only the box with a Cancel button
        // belongs to the batch.
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            if (!box->CancelButton)
                return; // the scan's box
            batchBox = box;
            QObject::connect(box, &TProgressBox::InfoChanged,
                             [&](const QString& text) { texts << text; });
        };
        f.Build(in, out);
        QVERIFY(!texts.isEmpty());
        int64_t total = 0;
        for (const auto& [name, bytes] : Tree(in))
            total += int64_t(bytes.size());
        // The last text counts all 12 files and all 292000 bytes.
        QCOMPARE(texts.back(), TProgressBox::BatchText(12, 12, total, total));
        QCOMPARE(texts.back(),
                 QString::fromStdString("12 of 12 files done, " + FormatFileSize(total) + " of " +
                                        FormatFileSize(total)));
        QTRY_VERIFY(!batchBox); // closed and gone

        // Counts carry thousands separators; zero bytes read as such.
        QCOMPARE(TProgressBox::BatchText(812, 3000, 0, int64_t(4) << 30),
                 QString("812 of 3,000 files done, 0 B of 4 GB"));
        // Zero bytes read as "0 B".
        QCOMPARE(TProgressBox::BatchText(0, 3000, 0, 10),
                 QString("0 of 3,000 files done, 0 B of 10 B"));
    }

    void windowServesEventsWhileBuilding() {
        const JobsScope threads(1);
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        for (int i = 0; i < 4; ++i)
            WriteFile(in + "big" + std::to_string(i) + ".bin", SampleBytes(200000, 20 + i));
        int ticks = 0;
        bool enabledDuringBuild = true;
        QTimer timer;
        timer.setInterval(5);
        // Ticks only if the event loop runs during the build; every tick also records whether the
        // window was enabled.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            enabledDuringBuild = enabledDuringBuild && f.Form->isEnabled();
        });
        // The timer starts when the batch box appears, so ticks count only while building.
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            if (box->CancelButton)
                timer.start();
        };
        f.Build(in, out);
        timer.stop();
        QVERIFY2(ticks > 0, "no events served during the build");
        QVERIFY(!enabledDuringBuild); // the window takes no commands meanwhile
        QCOMPARE(f.Form->Project()->Count(), 4);
    }

    // Cancel in the middle of a large file: it stops there (the bar goes no further than a
    // few MiB past the click), and its staged archive goes with the rest.
    void cancelStopsALargeFileAtOnce() {
        const JobsScope threads(1);
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        // 32 MiB, 33554432 bytes, in one file.
        const int64_t size = int64_t(32) << 20;
        WriteFile(in + "large.bin", SampleBytes(size_t(size), 60));
        int barAtCancel = -1, barAtEnd = -1, maximum = 0;
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            if (!box->CancelButton)
                return;
            maximum = box->ProgressBar->maximum();
            // The box is the context, so the connection ends with the box.
            QObject::connect(box->ProgressBar, &QProgressBar::valueChanged, box,
                             [&, box](int value) {
                                 barAtEnd = value;
                                 // Only the first positive value cancels; later values just move
                                 // barAtEnd.
                                 if (value > 0 && barAtCancel < 0) {
                                     barAtCancel = value;
                                     box->CancelClick();
                                 }
                             });
        };
        f.Build(in, out);
        QVERIFY(barAtCancel > 0);
        // About a MiB between two looks at Cancel: 32 MiB would fill the bar.
        const int mebibyte = maximum / 32;
        // With a maximum of 3200, one MiB is 100 units and the bar may end at most 400 past the
        // click.
        QVERIFY2(barAtEnd <= barAtCancel + 4 * mebibyte,
                 qPrintable(QString("cancelled at %1, ended at %2 of %3")
                                .arg(barAtCancel)
                                .arg(barAtEnd)
                                .arg(maximum)));
        // A cancelled first build leaves no project open.
        QVERIFY(!f.Form->Project());
        QCOMPARE(Tree(out).size(), size_t(0)); // no archive, no index, no staging
        QVERIFY(f.Boxes.empty());
    }

    // The close box during a build asks; yes cancels the build and closes the window once it
    // has stopped, no lets it run on. The list keeps its colours meanwhile.
    void closingDuringABuildAsks() {
        const JobsScope threads(1);
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out"), more = f.Folder("more");
        WriteFile(in + "a.bin", SampleBytes(5000, 70));
        // The first build gives a project with a.bin; the window is then shown for the close
        // attempts.
        f.Build(in, out);
        f.Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.Form.get()));
        for (int i = 0; i < 6; ++i)
            WriteFile(more + "f" + std::to_string(i) + ".bin", SampleBytes(300000, 71 + i));

        bool closedWhileBusy = true;
        QPalette::ColorGroup listColours = QPalette::Disabled;
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            if (!box->CancelButton)
                return;
            // Runs from the event loop while the batch is going, after the box is up; with the box
            // as context it is dropped if the box goes first.
            QTimer::singleShot(0, box, [&] {
                const QPalette palette = f.Form->ListView->palette();
                // Active means the list's disabled text colour matches its active one, so it looks
                // unchanged while disabled.
                listColours = palette.color(QPalette::Disabled, QPalette::Text) ==
                                      palette.color(QPalette::Active, QPalette::Text)
                                  ? QPalette::Active
                                  : QPalette::Disabled;
                // No keeps the window open; Yes cancels the build, but close still returns false
                // because the window closes only once the build has stopped.
                f.QuestionAnswer = QMessageBox::No;
                closedWhileBusy = f.Form->close();
                f.QuestionAnswer = QMessageBox::Yes;
                closedWhileBusy = closedWhileBusy || f.Form->close();
            });
        };
        f.Build(more);
        QVERIFY(!closedWhileBusy);
        // One question for each close attempt.
        QCOMPARE(f.Questions.size(), size_t(2));
        QCOMPARE(f.Questions[0],
                 QStringLiteral("A build is running. Cancel it and close the window?"));
        QCOMPARE(listColours, QPalette::Active);
        QCOMPARE(f.Captions(), QStringList{"a.bin"}); // cancelled: nothing added
        // The window hides later, once the cancelled build has stopped.
        QTRY_VERIFY(!f.Form->isVisible());
    }

    void cancelBeforeAnyFileBuildsNothing() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out"), more = f.Folder("more");
        WriteFile(in + "a.bin", SampleBytes(5000, 30));
        f.Build(in, out);
        const auto before = Tree(out);

        WriteFile(more + "a.bin", SampleBytes(7000, 31)); // would replace the entry
        WriteFile(more + "sub/b.bin", SampleBytes(7000, 32));
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            // Cancels as soon as the batch box appears, before any file is built.
            if (box->CancelButton)
                box->CancelButton->click();
        };
        f.Build(more);
        // The output folder is unchanged byte for byte, and the first build's entry was not
        // replaced.
        QCOMPARE(Tree(out), before);
        QCOMPARE(f.Captions(), QStringList{"a.bin"});
        QVERIFY(f.Boxes.empty());
        // The window takes commands again after the cancel.
        QVERIFY(f.Form->isEnabled());
    }

    void cancelPartWayLeavesTheProjectUnchanged() {
        const JobsScope threads(1);
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out"), more = f.Folder("more");
        WriteFile(in + "a.bin", SampleBytes(5000, 40));
        f.Build(in, out);
        const auto before = Tree(out);

        WriteFile(more + "a.bin", SampleBytes(300000, 41)); // would replace the entry
        for (int i = 0; i < 8; ++i)
            WriteFile(more + "sub/f" + std::to_string(i) + ".bin", SampleBytes(300000, 42 + i));
        QStringList texts;
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            if (!box->CancelButton)
                return;
            // Cancel at the first report of progress: a file is in progress by then.
            QObject::connect(box, &TProgressBox::InfoChanged, box,
                             [&texts, box](const QString& text) {
                                 texts << text;
                                 // The first text is the box's opening one; the second is the
                                 // first progress report.
                                 if (texts.size() == 2)
                                     box->CancelButton->click();
                             });
        };
        f.Build(more);
        // The click changes the box's text to "Cancelling ..." while the batch stops.
        QVERIFY(texts.contains("Cancelling ..."));
        QCOMPARE(Tree(out), before); // no archive, no list, no staging left behind
        QCOMPARE(f.Captions(), QStringList{"a.bin"});
        // Only the first build's file remains in the project.
        QCOMPARE(f.Form->Project()->Count(), 1);
        QVERIFY(f.Boxes.empty());
        QVERIFY(f.Form->isEnabled());
    }
};

QTEST_MAIN(MainBatchTest)
#include "main_batch.moc"
