// The progress window: bar positions, delivery from worker threads, closing rules.
#include "dialogs/Progress.h"
#include "workers/ChecksumThread.h"
#include "workers/Thread.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fstream>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

using namespace korvane;

namespace {

// Sees every position delivery that reaches the window through its event queue, and notes
// how many reports the worker had finished at that moment.
class DeliveryWatch : public QObject {
public:
    // Keeps a reference, not a copy, so the counter must outlive the watch; each test declares the
    // counter before the watch.
    explicit DeliveryWatch(const std::atomic<int>& finished) : FFinished(finished) {}
    // One entry per position event seen, each holding the worker's finished count at that moment;
    // its size is the number of deliveries.
    std::vector<int> FinishedAtDelivery;

protected:
    // Only records: returning false lets every event, WM_FILEPROGRESS included, go on to the box
    // as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == WM_FILEPROGRESS)
            FinishedAtDelivery.push_back(FFinished.load());
        return false;
    }

private:
    const std::atomic<int>& FFinished;
};

// A worker that makes a fixed series of reports.
class Reporter final : public TCommonThread {
public:
    // Resume comes last in the constructor, after the box, reports and counter are stored, because
    // ExecuteJob reads all three.
    Reporter(TProgressBox& box, std::vector<std::pair<int64_t, int64_t>> reports,
             std::atomic<int>& finished)
        : FBox(box), FReports(std::move(reports)), FFinished(finished) {
        Resume();
    }
    // Joining in the destructor keeps the thread from running past the references it holds.
    ~Reporter() override { Join(); }

protected:
    // The counter goes up only after OnFileProgress returns. So a delivery seen with the count at
    // k happened while report k (counting from zero) was still inside its call.
    void ExecuteJob() override {
        for (const auto& [position, total] : FReports) {
            FBox.OnFileProgress("f.dat", position, total);
            FFinished.fetch_add(1);
        }
    }

private:
    TProgressBox& FBox;
    std::vector<std::pair<int64_t, int64_t>> FReports;
    std::atomic<int>& FFinished;
};

} // namespace

class ProgressBoxTest : public QObject {
    Q_OBJECT

private slots:
    // Time left from the rate so far: nothing until there is a rate to go by.
    void timeLeft_data() {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        // Below two seconds elapsed, or with nothing or everything done, there is no rate worth
        // using and the text stays empty.
        QTest::newRow("under two seconds") << 100LL << 1000LL << 1999LL << "";
        QTest::newRow("nothing done") << 0LL << 1000LL << 60000LL << "";
        QTest::newRow("all done") << 1000LL << 1000LL << 60000LL << "";
        // 500 of 1000 in 5 s is 100 per second, so the last 500 take 5 s.
        QTest::newRow("a few seconds") << 500LL << 1000LL << 5000LL << "A few seconds left";
        // 100 of 1000 in 4 s is 25 per second; the 900 left take 36 s, shown as a multiple of
        // five.
        QTest::newRow("seconds in fives")
            << 100LL << 1000LL << 4000LL << "About 35 seconds left"; // 36 s
        // The other 500 at the same rate take another 70 s, shown as one minute.
        QTest::newRow("one minute") << 500LL << 1000LL << 70000LL << "About 1 minute left";
        // 900 left at 5 per second is 180 s, three minutes.
        QTest::newRow("minutes") << 100LL << 1000LL << 20000LL << "About 3 minutes left";
        // 999 left at one per 10 s is 9990 s.
        QTest::newRow("hours") << 1LL << 1000LL << 10000LL << "About 3 hours left"; // 2.8 h
        // 4 GiB done in 120 s leaves 8 GiB, which takes 240 s; the counts here are past 32 bits.
        QTest::newRow("large sizes")
            << (4LL << 30) << (12LL << 30) << 120000LL << "About 4 minutes left";
    }
    void timeLeft() {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(TProgressBox::TimeLeftText(done, total, elapsedMs), text);
    }

    // The window flags must allow a customised frame and carry neither the minimise nor the
    // maximise hint.
    void framesHaveNoMinimiseOrMaximise() {
        TProgressBox box(nullptr);
        QVERIFY(box.windowFlags() & Qt::CustomizeWindowHint);
        QVERIFY(
            !(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    // Positions are scaled to a 480-wide bar and round half to even: 1 of 960 is 0.5 and gives 0,
    // 3 is 1.5 and gives 2, and 5 is 2.5 and gives 2.
    void fractionPosition_data() {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("bar");
        constexpr qint64 big = std::numeric_limits<qint64>::max();
        QTest::newRow("first") << qint64(0) << qint64(960) << 0;
        QTest::newRow("half") << qint64(480) << qint64(960) << 240;
        QTest::newRow("last") << qint64(960) << qint64(960) << 480;
        QTest::newRow("0.5 to even 0") << qint64(1) << qint64(960) << 0;
        QTest::newRow("1.0") << qint64(2) << qint64(960) << 1;
        QTest::newRow("1.5 to even 2") << qint64(3) << qint64(960) << 2;
        QTest::newRow("2.5 to even 2") << qint64(5) << qint64(960) << 2;
        // Positions past the total stop at the end, and a total of zero or less gives 0 instead of
        // being divided by.
        QTest::newRow("past the total") << qint64(2000) << qint64(960) << 480;
        QTest::newRow("zero total") << qint64(5) << qint64(0) << 0;
        QTest::newRow("negative total") << qint64(5) << qint64(-1) << 0;
        // big / 2 is just under half of big, which still rounds to 240; these rows need the
        // scaling to stay within 64 bits.
        QTest::newRow("huge counts") << big / 2 << big << 240;
        QTest::newRow("huge last") << big << big << 480;
    }
    void fractionPosition() {
        QFETCH(qint64, position);
        QFETCH(qint64, total);
        QFETCH(int, bar);
        QCOMPARE(TProgressBox::FractionPosition(position, total, 480), bar);
    }

    void stepModeWrapsAround() {
        QWidget main;
        auto* box = new TProgressBox(&main);
        box->Folder = "/data/";
        // On the window's own thread the report is applied at once.
        for (int i = 1; i <= 479; ++i)
            box->OnFileProgress("f", 0, 10);
        // Every report here is position 0 of 10, yet each moves the bar one place: 479 calls give
        // 479, the 480th reaches the end and the 481st wraps to 0.
        QCOMPARE(box->ProgressBar->value(), 479);
        box->OnFileProgress("f", 0, 10);
        QCOMPARE(box->ProgressBar->value(), 480);
        box->OnFileProgress("f", 0, 10);
        QCOMPARE(box->ProgressBar->value(), 0);
        delete box;
    }

    void postedReportsDoNotWaitAndSkipUnchangedPositions() {
        QWidget main;
        auto* box = new TProgressBox(&main);
        std::atomic<int> finished{0};
        DeliveryWatch watch(finished);
        // Installed on the box, the filter sees each posted position event before the box handles
        // it.
        box->installEventFilter(&watch);

        // A middle report returns without the window's thread running: it is posted.
        std::thread([&] { box->OnFileProgress("f", 480, 960); }).join();
        // Called from another thread, the report returns while the bar is still 0; only
        // sendPostedEvents on this thread applies 240.
        QCOMPARE(box->ProgressBar->value(), 0);
        QCoreApplication::sendPostedEvents(box);
        QCOMPARE(box->ProgressBar->value(), 240);
        QCOMPARE(watch.FinishedAtDelivery.size(), size_t(1));

        // The same bar position again: nothing is delivered.
        std::thread([&] { box->OnFileProgress("f", 481, 960); }).join();
        QCoreApplication::sendPostedEvents(box);
        QCOMPARE(watch.FinishedAtDelivery.size(), size_t(1));
        delete box;
    }

    void firstLastAndZeroTotalReportsWaitForTheBar() {
        QWidget main;
        auto* box = new TProgressBox(&main);
        std::atomic<int> finished{0};
        DeliveryWatch watch(finished);
        box->installEventFilter(&watch);

        // In order: a last report (960 of 960), a first report (0 of 960) and a zero-total report
        // (7 of 0).
        Reporter reporter(*box, {{960, 960}, {0, 960}, {7, 0}}, finished);
        reporter.WaitForCompletion();
        // Each was applied while its report was still under way.
        QCOMPARE(watch.FinishedAtDelivery, (std::vector<int>{0, 1, 2}));
        // The zero-total report comes last, and it places the bar at 0.
        QCOMPARE(box->ProgressBar->value(), 0);
        delete box;
    }

    void realWorkerRunsToTheEnd() {
        QTemporaryDir dir;
        const std::string file = dir.path().toStdString() + "/big.bin";
        {
            std::ofstream out(file, std::ios::binary);
            // 48 blocks of 64 KiB make a 3 MiB file to checksum.
            const std::string block(1 << 16, 'k');
            for (int i = 0; i < 48; ++i)
                out << block;
        }
        QWidget main;
        auto* box = new TProgressBox(&main);
        box->show();
        box->Busy = true;
        TChecksumThread worker(file, BindProgress(box, &TProgressBox::OnFileProgress));
        worker.WaitForCompletion();
        QCOMPARE(box->ProgressBar->value(), 480);
        // CloseBox returns true only once Busy is cleared; refusesToCloseWhileBusy checks the
        // other case.
        box->Busy = false;
        QVERIFY(box->CloseBox());
    }

    void refusesToCloseWhileBusy() {
        QWidget main;
        QPointer<TProgressBox> box = new TProgressBox(&main);
        // A new box shows Processing..., a bar maximum equal to the bar's pixel width, and a wait
        // cursor on its owner.
        QCOMPARE(box->Info->text(), QString("Processing..."));
        QCOMPARE(box->ProgressBar->maximum(), box->ProgressBar->width());
        QCOMPARE(main.cursor().shape(), Qt::WaitCursor);
        box->show();
        box->Busy = true;
        // While Busy, neither CloseBox nor Escape closes the box. Deferred deletes are flushed
        // before the check, so the QPointer would already be null if either had deleted it.
        QVERIFY(!box->CloseBox());
        QTest::keyClick(box, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(box && box->isVisible());

        box->Busy = false;
        QVERIFY(box->CloseBox());
        // Once Busy is cleared, the box closes and is deleted when deferred deletes run, and the
        // owner's cursor is back to the arrow.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!box);
        QCOMPARE(main.cursor().shape(), Qt::ArrowCursor);
    }
};

QTEST_MAIN(ProgressBoxTest)
#include "progress_box.moc"
