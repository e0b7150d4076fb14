// The window under a real X server and window manager (run by x11-session.sh): the progress
// box of Verify and Publish stacks above the window it came from, moves through a 200 MB
// archive and ends soon after Escape; the folder picker takes a typed path with one Return.
#include "main_fixture.h"

#include "dialogs/Progress.h"
#include "dialogs/PublishDialog.h"
#include "model/Crc32.h"
#include "workers/ArchiveCheck.h"
#include "workers/ArchiveFormat.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

using namespace korvane;
using namespace korvane::testing;

namespace {

// A valid archive made fast: an LZMA stream of literals only (what an encoder writes for
// data it cannot compress), encoded here bit by bit with the format's own adaptive model.
class LiteralArchive {
public:
    // Every literal probability starts at 1024, half of the 11-bit scale of 2048 that Bit works
    // on; FIsMatch starts the same way.
    explicit LiteralArchive(std::ofstream& out) : FOut(out) {
        std::fill(std::begin(FLiteral), std::end(FLiteral), uint16_t(1024));
    }
    LiteralArchive(const LiteralArchive&) = delete;
    LiteralArchive& operator=(const LiteralArchive&) = delete;

    // Each byte is coded as an is-match bit of 0, then its eight bits from high to low through a
    // tree. symbol starts at 1 and takes in each bit, so 0x00 uses probs[1], probs[2], probs[4]
    // and so on up to probs[128].
    void Add(const uint8_t* data, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            // State 0 throughout: a literal after literals. Position bits 2, context bits 3.
            Bit(FIsMatch[FPosition & 3], 0);
            // The top LiteralContextBits of the previous byte pick one table of 0x300
            // probabilities. With the 3 context bits noted above, a previous 0xE0 gives 0xE0 >> 5
            // = 7, the last of eight tables.
            uint16_t* probs = FLiteral + 0x300 * (FPrevious >> (8 - LiteralContextBits));
            unsigned symbol = 1;
            for (int b = 7; b >= 0; --b) {
                const unsigned bit = (data[i] >> b) & 1u;
                Bit(probs[symbol], bit);
                symbol = (symbol << 1) | bit;
            }
            FPrevious = data[i];
            ++FPosition;
        }
    }
    // Five ShiftLow calls push out the cached byte and the four bytes of FLow, then Flush writes
    // what is left; Crc and Size are complete only after this.
    void Finish() {
        for (int i = 0; i < 5; ++i)
            ShiftLow();
        Flush();
    }
    uint32_t Crc() const { return Crc32Final(FCrc); }
    int64_t Size() const { return FSize; }
    // Call before the first Add. Put appends straight to the buffer, so the header lands ahead of
    // the coded bytes only while the buffer is still empty.
    void Header(uint64_t originalSize) {
        TArchiveHeader header;
        header.DictionarySize = CompressionPresets[LowestLevel].DictionarySize;
        header.Size = originalSize;
        const auto bytes = EncodeArchiveHeader(header);
        Put(bytes.data(), bytes.size());
    }

private:
    // Splits the range at bound = (FRange >> 11) * prob. A 0 keeps the lower part and moves prob
    // 1/32 of the way up toward 2048; a 1 adds bound to FLow and moves prob down by 1/32. From
    // FRange 0xFFFFFFFF and prob 1024, bound is 0x1FFFFF * 1024 = 0x7FFFFC00, and a 0 leaves prob
    // at 1056.
    void Bit(uint16_t& prob, unsigned bit) {
        const uint32_t bound = (FRange >> 11) * prob;
        if (bit == 0) {
            FRange = bound;
            prob = static_cast<uint16_t>(prob + ((2048 - prob) >> 5));
        } else {
            FLow += bound;
            FRange -= bound;
            prob = static_cast<uint16_t>(prob - (prob >> 5));
        }
        // The range is kept at 2^24 or more, shifting one byte out each time it is multiplied by
        // 256, so FRange >> 11 stays at least 2^13.
        while (FRange < (1u << 24)) {
            FRange <<= 8;
            ShiftLow();
        }
    }
    // A byte can leave only once no later carry can change it. The top byte of the 32-bit low is
    // held in FCache, and FCacheSize counts it plus any 0xFF bytes waiting behind it. When bit 32
    // of FLow is set, the carry adds one to the cached byte and turns each waiting 0xFF into 0x00.
    // Starting with FCache 0 and FCacheSize 1 makes the first byte out a 0.
    void ShiftLow() {
        if (static_cast<uint32_t>(FLow) < 0xFF000000u || (FLow >> 32) != 0) {
            uint8_t carry = static_cast<uint8_t>(FLow >> 32);
            uint8_t temp = FCache;
            do {
                Byte(static_cast<uint8_t>(temp + carry));
                temp = 0xFF;
            } while (--FCacheSize != 0);
            FCache = static_cast<uint8_t>(static_cast<uint32_t>(FLow) >> 24);
        }
        ++FCacheSize;
        // Keeps the low 24 bits and moves them up a byte; the top byte has just been cached or
        // counted.
        FLow = (FLow & 0x00FFFFFFu) << 8;
    }
    void Byte(uint8_t b) {
        FBuffer.push_back(static_cast<char>(b));
        // The buffer is written out at 1 MiB, so memory stays bounded however large the archive
        // grows.
        if (FBuffer.size() >= (1u << 20))
            Flush();
    }
    void Put(const uint8_t* data, size_t count) {
        FBuffer.append(reinterpret_cast<const char*>(data), count);
    }
    void Flush() {
        // The CRC and size cover every byte in file order, header included, since the header
        // passes through this buffer too.
        FCrc = Crc32Update(FCrc, FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
        FSize += static_cast<int64_t>(FBuffer.size());
        FOut.write(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
        FBuffer.clear();
    }

    std::ofstream& FOut;
    std::string FBuffer;
    // 64 bits wide, so that a carry out of the 32-bit low shows up in bit 32.
    uint64_t FLow = 0;
    uint32_t FRange = 0xFFFFFFFFu;
    uint8_t FCache = 0;
    uint64_t FCacheSize = 1;
    // Four is-match probabilities, one for each value of the two position bits.
    uint16_t FIsMatch[4] = {1024, 1024, 1024, 1024};
    // One 0x300-entry table for each previous-byte context.
    uint16_t FLiteral[0x300 << LiteralContextBits];
    uint8_t FPrevious = 0;
    uint64_t FPosition = 0;
    uint32_t FCrc = 0xFFFFFFFFu;
    int64_t FSize = 0;
};

// A project of one entry whose archive holds `size` bytes of random data.
void MakeLargeProject(const std::string& folder, int64_t size) {
    // The archive is written beside the list as the entry's name plus .lzma; folder must end in a
    // separator.
    std::ofstream out(folder + "big.dat.lzma", std::ios::binary);
    LiteralArchive archive(out);
    archive.Header(static_cast<uint64_t>(size));
    uint32_t originalCrc = 0xFFFFFFFFu;
    // A fixed nonzero seed: xorshift never leaves zero, and the same size gives the same bytes on
    // every run.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    std::vector<uint8_t> block(1 << 20);
    for (int64_t done = 0; done < size;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(size - done, int64_t(block.size())));
        for (size_t i = 0; i < n; i += 8) { // xorshift64*: fast, and nothing to compress
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            const uint64_t word = state * 0x2545F4914F6CDD1Dull;
            // min(8, n - i) keeps the last word of a block from being written past n when n is not
            // a multiple of 8.
            std::memcpy(block.data() + i, &word, std::min<size_t>(8, n - i));
        }
        archive.Add(block.data(), n);
        // The original data's CRC is kept apart from the archive's; its register carries across
        // blocks and is finalised once.
        originalCrc = Crc32Update(originalCrc, block.data(), static_cast<int64_t>(n));
        done += static_cast<int64_t>(n);
    }
    archive.Finish();
    out.close();

    // The list holds one entry: the original's name, size and CRC, plus the archive's name, size
    // and CRC as Finish left them.
    tStringHash<TPatchItem> map(10);
    TFileItem original;
    original.FileName = "big.dat";
    original.Size = size;
    original.Checksum = Crc32Final(originalCrc);
    auto* item = new TPatchItem(original);
    item->FileName = "big.dat.lzma";
    item->Size = archive.Size();
    item->Checksum = archive.Crc();
    map.Put(original.FileName, item);
    // Saved with the windows-1252 code page, the same one LoadPatchList is given in initTestCase.
    SavePatchList(folder, map, TCodePage("windows-1252"));
    map.FreeAll();
}

// Runs a program, xdotool by default, waits up to 10 s and returns its trimmed standard output.
// Exit status and standard error are not looked at, so a failure shows up as an empty or partial
// result.
QString Run(const QStringList& arguments, const QString& program = QStringLiteral("xdotool")) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The client windows bottom to top, as the window manager stacks them.
std::vector<qulonglong> Stacking() {
    // xprop prints the list after a '#', separated by commas; each word is read as hexadecimal,
    // and words that don't parse are skipped.
    const QString line = Run({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")},
                             QStringLiteral("xprop"));
    std::vector<qulonglong> ids;
    for (QString word : line.section(QLatin1Char('#'), 1).split(QLatin1Char(','))) {
        bool ok = false;
        const qulonglong id = word.trimmed().toULongLong(&ok, 16);
        if (ok)
            ids.push_back(id);
    }
    return ids;
}

// Returns the id after 'window id # '; when the property is missing, the section is empty and the
// result is 0.
qulonglong TransientFor(WId window) {
    const QString line =
        Run({QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_TRANSIENT_FOR")},
            QStringLiteral("xprop"));
    return line.section(QStringLiteral("window id # "), 1).toULongLong(nullptr, 16);
}

// What a test saw of a job's progress box, and how long Escape took to end the job.
struct Watched {
    // Turns null if the box is deleted, which the sampler checks first.
    QPointer<TProgressBox> Box;
    // Holds distinct bar values, so its size counts how many places the bar reached, not how many
    // samples were taken.
    std::set<int> Positions;
    // The last non-empty time-left text; an empty label never overwrites it.
    QString TimeLeft;
    bool AboveOwner = false;
    qulonglong Transient = 0;
    // Milliseconds on the test's clock when Escape was sent; it stays -1 until then, and once it
    // is set the sampler does nothing more.
    qint64 EscapeAt = -1;
};

} // namespace

class X11WindowTest : public QObject {
    Q_OBJECT

    test::TempDir FData;
    std::string FProject;

    // Watches the next progress box: its bar, its place in the stacking order above owner,
    // then Escape once the bar has moved for a while; a watchdog cancels a hung job.
    void WatchJob(Watched& seen, const std::function<QWidget*()>& owner, QElapsedTimer& clock,
                  QTimer& sampler) {
        // The hook hands over the next progress box the window opens; seen is captured by
        // reference.
        TMainForm::ProgressWatch = [&seen](TProgressBox* box) { seen.Box = box; };
        sampler.setInterval(100);
        // owner is copied into the lambda because the reference parameter is gone by the time the
        // timer fires. seen and clock are captured by reference and must outlive sampler, as they
        // do in both tests.
        QObject::connect(&sampler, &QTimer::timeout, [&seen, owner, &clock] {
            if (!seen.Box || seen.EscapeAt >= 0)
                return;
            seen.Positions.insert(seen.Box->ProgressBar->value());
            if (!seen.Box->TimeLeft->text().isEmpty())
                seen.TimeLeft = seen.Box->TimeLeft->text();
            // The bar and the text are sampled even while the box is hidden, but the stacking is
            // read only once the box is on screen.
            if (!seen.Box->isVisible())
                return;
            const WId box = seen.Box->winId();
            const WId under = owner()->winId();
            seen.Transient = TransientFor(box);
            const auto order = Stacking();
            const auto at = [&](WId id) { return std::find(order.begin(), order.end(), id); };
            // Later in the stacking list means higher, so the box must come after its owner.
            seen.AboveOwner =
                at(box) != order.end() && at(under) != order.end() && at(box) > at(under);
            // Escape is sent only once the bar has reached 4 places, 3 s have passed and a time
            // left has shown. windowactivate --sync gives the box focus first, so the real key
            // press goes to it.
            if (seen.Positions.size() >= 4 && clock.elapsed() > 3000 && !seen.TimeLeft.isEmpty()) {
                Run({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                     QString::number(box)});
                Run({QStringLiteral("key"), QStringLiteral("Escape")});
                seen.EscapeAt = clock.elapsed();
            } else if (clock.elapsed() > 120000) {
                seen.Box->CancelClick(); // watchdog: the test fails below, it does not hang
            }
        });
        // The clock starts with the sampler, so EscapeAt and the test's end time are both measured
        // from here.
        clock.start();
        sampler.start();
    }

private slots:
    void initTestCase() {
        // Stops here unless the platform plugin is xcb.
        QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"), "run by x11-session.sh");
        // The archives made here are what the check expects, byte for byte.
        const std::string small = FData.Path() + "small/";
        fs::create_directories(small);
        // A 3 MiB project comes first and goes through CheckArchiveFile, so a fault in
        // LiteralArchive shows here and not as a failed verify later.
        MakeLargeProject(small, 3 << 20);
        tStringHash<TPatchItem> map(10);
        LoadPatchList(small, map, TCodePage("windows-1252"));
        const TPatchItem* item = map.Get("big.dat");
        QVERIFY(item);
        const std::vector<std::string> problems = CheckArchiveFile(small, *item);
        map.FreeAll();
        // The message shows only the first problem found.
        QVERIFY2(problems.empty(), problems.empty() ? "" : problems.front().c_str());

        FProject = FData.Path() + "project/";
        fs::create_directories(FProject);
        const int64_t megabytes = qEnvironmentVariableIntValue("KORVANE_X11_ARCHIVE_MB");
        // KORVANE_X11_ARCHIVE_MB sets the size in MiB; unset, unparsable, zero or negative gives
        // 200 MiB.
        MakeLargeProject(FProject, (megabytes > 0 ? megabytes : 200) * (int64_t(1) << 20));
    }

    void verifyShowsMovingProgressAboveTheWindowAndStopsOnEscape() {
        WindowFixture f;
        f.Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.Form.get()));
        f.Open(FProject);
        QVERIFY(f.Form->Project());
        int reports = 0;
        // Counts every other dialog and rejects it; a cancelled verify must open none.
        f.OnOtherDialog = [&](QDialog*) {
            ++reports;
            return int(QDialog::Rejected);
        };
        Watched seen;
        QElapsedTimer clock;
        QTimer sampler;
        WatchJob(
            seen, [&] { return static_cast<QWidget*>(f.Form.get()); }, clock, sampler);
        // trigger returns only once the job has ended, with the sampler's Escape sent while it
        // runs, so the elapsed time read next is the end time.
        f.Form->FileVerify->trigger();
        const qint64 ended = clock.elapsed();
        sampler.stop();

        QVERIFY2(seen.EscapeAt >= 0, "the bar did not move enough to cancel");
        qInfo("verify: bar at %d places, time left \"%s\", Escape to end %lld ms",
              int(seen.Positions.size()), qPrintable(seen.TimeLeft), ended - seen.EscapeAt);
        // The box must be transient for the main window and stacked above it.
        QCOMPARE(seen.Transient, qulonglong(f.Form->winId()));
        QVERIFY(seen.AboveOwner);
        QCOMPARE(reports, 0); // a part of a check is no report
        QCOMPARE(f.Form->StatusBar->currentMessage(),
                 QStringLiteral("Verify cancelled; the project is unchanged."));
        QVERIFY2(ended - seen.EscapeAt < 5000, "watchdog: Escape should end it within a second");
    }

    void publishShowsMovingProgressAboveItsDialogAndStopsOnEscape() {
        WindowFixture f;
        f.Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.Form.get()));
        f.Open(FProject);
        const std::string dest = f.Folder("dest");
        Watched seen;
        QElapsedTimer clock;
        QTimer sampler;
        QPointer<TPublishDialog> dialog;
        QString result;
        qint64 ended = -1;
        // Everything happens inside the hook. The dialog is shown and its destination filled, then
        // WatchJob starts with the dialog as owner.
        f.OnOtherDialog = [&](QDialog* shown) {
            dialog = qobject_cast<TPublishDialog*>(shown);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->show();
            if (!QTest::qWaitForWindowExposed(dialog))
                return int(QDialog::Rejected);
            dialog->EditDest->setText(QString::fromStdString(dest));
            WatchJob(
                seen, [&] { return static_cast<QWidget*>(dialog.data()); }, clock, sampler);
            // PublishClick returns once publishing has ended, so ended and the result text are
            // read right after it.
            dialog->PublishClick();
            ended = clock.elapsed();
            sampler.stop();
            result = dialog->Result->toPlainText();
            return int(QDialog::Rejected);
        };
        f.Form->FilePublish->trigger();

        QVERIFY2(seen.EscapeAt >= 0, "the bar did not move enough to cancel");
        qInfo("publish: bar at %d places, time left \"%s\", Escape to end %lld ms",
              int(seen.Positions.size()), qPrintable(seen.TimeLeft), ended - seen.EscapeAt);
        QVERIFY(dialog);
        QCOMPARE(seen.Transient, qulonglong(dialog->winId()));
        QVERIFY(seen.AboveOwner);
        QCOMPARE(result, QStringLiteral("Publish cancelled; the live patch set is as it was."));
        // A cancelled publish must leave neither a current folder nor patchlist.xml in dest.
        QVERIFY(!fs::exists(dest + "current") && !fs::exists(dest + "patchlist.xml"));
        QVERIFY2(ended - seen.EscapeAt < 5000, "watchdog: Escape should end it within a second");
    }

    // Typed (absolute or relative) into the real dialog, one Return chooses exactly that folder.
    void pickerTakesTheTypedFolderWithOneReturn() {
        // Ten folders, in1 to in10; odd tries type the absolute path, even tries a name relative
        // to InitialDir.
        test::TempDir root;
        for (int i = 1; i <= 10; ++i)
            fs::create_directories(root.Path() + "in" + std::to_string(i));
        int chosen = 0;
        for (int i = 1; i <= 10; ++i) {
            const std::string wanted = root.Path() + "in" + std::to_string(i);
            const QString typed = i % 2 ? QString::fromStdString(wanted)
                                        : QStringLiteral("in%1").arg(i); // relative to the start
            TBrowse4Folder picker(nullptr);
            picker.Title = "Pick " + std::to_string(i);
            picker.ShowTitle = true;
            picker.InitialDir = root.Path();
            // The xdotool calls run on a thread of their own because Execute below holds the main
            // thread in the dialog until it closes.
            std::thread user([&] {
                // The title is anchored at both ends so Pick 1 cannot match Pick 10, and --sync
                // waits for the window to appear.
                const QString window =
                    Run({QStringLiteral("search"), QStringLiteral("--sync"),
                         QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^Pick %1$").arg(i)});
                Run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
                Run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                     typed});
                Run({QStringLiteral("key"), QStringLiteral("Return")});
            });
            QTimer watchdog; // a picker still open after this gets Escape: the test fails
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, [] {
                if (QWidget* modal = QApplication::activeModalWidget())
                    modal->close();
            });
            watchdog.start(30000);
            picker.Execute();
            user.join();
            // The chosen folder comes back with a trailing /.
            if (picker.SelectedFolder() == wanted + "/")
                ++chosen;
            else
                qWarning("try %d chose \"%s\"", i, picker.SelectedFolder().c_str());
        }
        // All ten tries must land on exactly the typed folder.
        QCOMPARE(chosen, 10);
    }

    void pickerSaysWhenTheTypedFolderDoesNotExist() {
        test::TempDir root;
        TBrowse4Folder picker(nullptr);
        picker.Title = "Pick missing";
        picker.ShowTitle = true;
        picker.InitialDir = root.Path();
        QString said;
        QTimer look;
        look.setInterval(100);
        // Polls every 100 ms for the FolderNotFound box, keeps its text once, accepts it, then
        // closes the picker 200 ms later.
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->objectName() == QStringLiteral("FolderNotFound") && said.isEmpty()) {
                said = box->text();
                box->accept();
                QTimer::singleShot(200, [] {
                    if (QWidget* modal = QApplication::activeModalWidget())
                        modal->close(); // then the picker, cancelled
                });
            }
        });
        look.start();
        std::thread user([&] {
            const QString window = Run({QStringLiteral("search"), QStringLiteral("--sync"),
                                        QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QStringLiteral("^Pick missing$")});
            Run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            Run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                 QStringLiteral("nosuch")});
            Run({QStringLiteral("key"), QStringLiteral("Return")});
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Closes every modal window still open, the message box and the picker both, so Execute
        // returns.
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            while (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        watchdog.start(30000);
        picker.Execute();
        user.join();
        // A cancelled picker selects nothing.
        QCOMPARE(picker.SelectedFolder(), std::string());
        // root.Path() ends in a separator, so the message names root followed directly by nosuch.
        QCOMPARE(said, QStringLiteral("The folder \"%1nosuch\" does not exist.")
                           .arg(QString::fromStdString(root.Path())));
    }
};

QTEST_MAIN(X11WindowTest)
#include "x11_window.moc"
