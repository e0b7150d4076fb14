// New and Add Files through the window, with real files, workers and archives.
#include "main_fixture.h"
#include "model/ProjectCommit.h"

#include "dialogs/Progress.h"
#include "workers/CompressThread.h"

#include <QAction>
#include <QLabel>

#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::testing;

// Each slot makes a fresh WindowFixture and drives Build. With an input and an output folder,
// Build makes a new project; with one folder, it adds to the open project, as the PickerTitles
// check in the Add Files case shows. The checks then look at the questions and boxes the fixture
// recorded, the rows, and the files left on disk.
class MainBuildTest : public QObject {
    Q_OBJECT

private:
    // Every entry of the index matches its original and its decoded archive.
    static void VerifyProject(const std::string& input, const std::string& output,
                              const std::vector<std::string>& names) {
        // The index is read back from the output folder, so the checks cover what was saved and
        // not only the window's copy of the project.
        const auto index = WindowFixture::SavedIndex(output);
        // Equal counts plus each entry's name being found in names mean every expected name is
        // there, as long as the index holds no name twice.
        QCOMPARE(index.size(), names.size());
        for (const auto& entry : index) {
            QVERIFY2(std::find(names.begin(), names.end(), entry.Name) != names.end(),
                     entry.Name.c_str());
            // Entry names use backslashes as separators. They become slashes to find the source
            // and the archive on this platform, so sub\deep\f.dat becomes sub/deep/f.dat.
            std::string native = entry.Name;
            std::replace(native.begin(), native.end(), '\\', '/');
            const std::string original = ReadFile(input + native);
            // Each archive sits at the source's relative path below the output folder, with .lzma
            // appended.
            const std::string archive = ReadFile(output + native + ".lzma");
            QCOMPARE(entry.Archive, entry.Name + ".lzma");
            // Checksums and sizes are checked for both sides: the source bytes give Checksum and
            // Size, and the archive bytes give ArchiveChecksum and ArchiveSize.
            QCOMPARE(entry.Checksum, ZlibCrc(original));
            QCOMPARE(entry.Size, int64_t(original.size()));
            QCOMPARE(entry.ArchiveChecksum, ZlibCrc(archive));
            QCOMPARE(entry.ArchiveSize, int64_t(archive.size()));
            // DecodeArchive's result is compared with the source bytes, so a decode that gives
            // nothing fails here as well as one that gives other bytes.
            QVERIFY2(DecodeArchive(archive) == original, entry.Name.c_str());
        }
    }

private slots:
    // New over a tree three folders deep, holding an empty file, into an output folder that
    // already holds a project.
    void newOverAThreeLevelTree() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "top.txt", SampleBytes(3000, 1));
        WriteFile(in + "sub/mid.bin", SampleBytes(70000, 2));
        WriteFile(in + "sub/deep/f.dat", SampleBytes(150000, 3));
        // A zero-byte source must still become an entry with its own archive, since VerifyProject
        // below lists it.
        WriteFile(in + "sub/deep/empty.dat", "");
        // A project already in the output folder is replaced once the user agrees: its
        // entries go, with their archives.
        WriteProject(out, {{"old.dat", 10, true, 5}});

        // The replace question gets the fixture's default answer, which here lets the replacement
        // go ahead.
        f.Build(in, out);
        // No boxes at all; the one question is counted apart in Questions.
        QVERIFY(f.Boxes.empty());
        QCOMPARE(f.Questions.size(), size_t(1));
        // The count in the question is that of the old project, here its single entry.
        QCOMPARE(f.Questions[0].toStdString(),
                 "The folder \"" + out + "\" already holds a project with 1 entries. Replace it?");
        QVERIFY(f.Form->Project());
        QVERIFY(f.Form->isEnabled());
        QCOMPARE(f.Form->InputDir(), in);
        QCOMPARE(f.Form->OutputDir(), out);
        // Rows are listed in name order, not in the order the files were written.
        QCOMPARE(f.Captions(), (QStringList{"sub\\deep\\empty.dat", "sub\\deep\\f.dat",
                                            "sub\\mid.bin", "top.txt"}));
        QVERIFY(fs::is_regular_file(out + "sub/deep/f.dat.lzma"));
        VerifyProject(in, out,
                      {"top.txt", "sub\\mid.bin", "sub\\deep\\f.dat", "sub\\deep\\empty.dat"});
        // The old entry's archive went with the old project.
        QVERIFY(!fs::exists(out + "old.dat.lzma"));
        // With a project open, Close is offered and New is not.
        QVERIFY(f.Form->FileClose->isEnabled() && !f.Form->FileNew->isEnabled());
    }

    void aProjectInUseIsReported() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "a.txt", SampleBytes(100, 1));
        {
            // Another run (korvane-cli add, say) holds the project.
            const TProjectLock other(out, TLockMode::Exclusive, false);
            f.Build(in, out);
        }
        // A sentence with a way on: Retry, or Cancel (the fixture's answer here).
        QCOMPARE(f.Boxes.size(), size_t(1));
        // A project held by another run is a warning, not a critical error.
        QCOMPARE(f.Boxes[0].Icon, QMessageBox::Warning);
        QCOMPARE(f.Boxes[0].Text.toStdString(),
                 "The project \"" + out + "\" is in use by another run.");
        // While the lock is held, nothing is opened and no index is written.
        QVERIFY(!f.Form->Project());
        QVERIFY(!fs::exists(out + "patchlist.xml"));
        // The box is the last dialog seen, so neither the scan nor the choice of files ran after
        // it.
        QCOMPARE(f.DialogsSeen.back(), std::string("QMessageBox")); // no scan, no choice
        // With the lock gone, the same Build makes the project.
        f.Build(in, out);                                           // free again
        QCOMPARE(f.Captions(), QStringList{"a.txt"});

        // Retry once the other run is done goes on where it stopped.
        WriteFile(in + "b.txt", SampleBytes(100, 2));
        // The second lock is kept in a unique_ptr so the box callback can release it in the middle
        // of the build.
        auto other = std::make_unique<TProjectLock>(out, TLockMode::Exclusive, false);
        std::vector<QMessageBox::StandardButtons> offered;
        // Only the in-use box is handled here. Its buttons are recorded, the lock is dropped, and
        // Retry is answered, so the build goes on and one box is offered in all.
        f.OnMessageBox = [&](QMessageBox* box) {
            if (!box->text().contains("in use"))
                return 0;
            offered.push_back(box->standardButtons());
            other.reset();
            return int(QMessageBox::Retry);
        };
        // Add Files into the open project, which runs into the lock first.
        f.Build(in);
        QCOMPARE(offered.size(), size_t(1));
        // Exactly Retry and Cancel are offered, no more.
        QCOMPARE(offered[0], QMessageBox::Retry | QMessageBox::Cancel);
        // After the retry, b.txt joins the a.txt added by the earlier build.
        QCOMPARE(f.Captions(), (QStringList{"a.txt", "b.txt"}));
    }

    // A project folder or index that may not be written is said before the scan and the
    // choice of files.
    void writeProtectionIsCheckedFirst() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "a.txt", SampleBytes(100, 1));
        f.Build(in, out);
        WriteFile(in + "b.txt", SampleBytes(100, 2));
        // The output folder is left readable and enterable by its owner but not writable, so the
        // index in it cannot be replaced.
        fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
        // Cleared so only the dialogs of the next build are compared.
        f.DialogsSeen.clear();
        f.Build(in);
        // Write access is given back before any check, so a failing check, which returns from the
        // slot, cannot leave the folder unwritable.
        fs::permissions(out, fs::perms::owner_all);
        // The error box is the only dialog of this build: no scan and no form for choosing files
        // came before it.
        QCOMPARE(f.DialogsSeen, std::vector<std::string>{"QMessageBox"});
        QCOMPARE(f.Boxes.size(), size_t(1));
        QCOMPARE(f.Boxes[0].Icon, QMessageBox::Critical);
        // The message names the index file itself, the output folder plus patchlist.xml.
        QVERIFY2(f.Boxes[0].Text.contains(QString::fromStdString(out + "patchlist.xml")),
                 qPrintable(f.Boxes[0].Text));
        // The project is unchanged; b.txt was never added.
        QCOMPARE(f.Captions(), QStringList{"a.txt"});
    }

    void newOverAProjectChangesNothingWhenDeclined() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "top.txt", SampleBytes(3000, 1));
        WriteProject(out, {{"old.dat", 10, true, 5}, {"two.dat", 10, false, 5}});
        const std::string index = ReadFile(out + "patchlist.xml");
        // No to the replace question.
        f.QuestionAnswer = QMessageBox::No;
        f.Build(in, out);
        QCOMPARE(f.Questions.size(), size_t(1));
        // The question counts the entries of the project already there, two here.
        QVERIFY(f.Questions[0].contains("with 2 entries"));
        QVERIFY(!f.Form->Project());
        // The index is left byte for byte as WriteProject wrote it.
        QCOMPARE(ReadFile(out + "patchlist.xml"), index);
        QVERIFY(fs::exists(out + "old.dat.lzma"));
        QVERIFY(!fs::exists(out + "top.txt.lzma"));
        // Exactly two items remain, the index and old.dat.lzma, both checked above, so the
        // declined build wrote nothing into the folder.
        QCOMPARE(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
    }

    void addFilesReplacesAnEntryOfOtherLetterCase() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out"), more = f.Folder("more");
        WriteFile(in + "Data.bin", SampleBytes(5000, 4));
        WriteFile(in + "keep.txt", SampleBytes(100, 5));
        f.Build(in, out);
        QCOMPARE(f.Captions(), (QStringList{"Data.bin", "keep.txt"}));

        // From another folder: a case-differing name and a new file.
        WriteFile(more + "data.BIN", SampleBytes(9000, 6));
        // The file name holds a backslash, which is the separator in entry names, so the scan
        // leaves it out and reports it.
        WriteFile(more + "extra\\x.txt", SampleBytes(10, 7)); // a backslash: left out
        WriteFile(more + "new.txt", SampleBytes(200, 8));
        // Add Files from a third folder into the project built from in.
        f.Build(more);
        // The last folder picker shown was the one titled for Add Files.
        QCOMPARE(f.PickerTitles.back(), std::string(SSelectAddFolder));
        // The window's input folder follows the folder last added from.
        QCOMPARE(f.Form->InputDir(), more);
        // data.BIN takes the place of Data.bin, so there are three rows, not four, and the case of
        // the new file wins.
        QCOMPARE(f.Captions(), (QStringList{"data.BIN", "keep.txt", "new.txt"}));
        QCOMPARE(f.Form->Project()->Count(), 3);

        // One archive for the entry, holding the new content.
        QVERIFY(!fs::exists(out + "Data.bin.lzma"));
        // value_or turns a failed decode into a text that cannot equal the sample bytes.
        QCOMPARE(DecodeArchive(ReadFile(out + "data.BIN.lzma")).value_or("<not an archive>"),
                 SampleBytes(9000, 6));
        const auto index = WindowFixture::SavedIndex(out);
        QCOMPARE(index.size(), size_t(3));

        // The scan's left-out name is reported once, after the build.
        QCOMPARE(f.Boxes.size(), size_t(1));
        QCOMPARE(f.Boxes[0].Icon, QMessageBox::Warning);
        QVERIFY(f.Boxes[0].Details.contains("extra\\x.txt"));
    }

    // Another program (korvane-cli, another window) saved the project after the window read
    // it: Add Files builds on what is on disk, and loses none of that program's entries.
    void addFilesKeepsWhatAnotherProgramSaved() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out"), more = f.Folder("more");
        WriteFile(in + "a.txt", SampleBytes(100, 1));
        f.Build(in, out);
        // The index is rewritten behind the open window: a.txt again, plus an entry the window has
        // never read.
        WriteProject(out, {{"a.txt", 100, true, 50}, {"cli\\b.dat", 300, true, 60}});

        WriteFile(more + "c.txt", SampleBytes(200, 2));
        // Add Files merges into the index found on disk, not into the window's earlier copy.
        f.Build(more);
        QVERIFY(f.Boxes.empty());
        // The rows come from the merged project, so the other program's cli\b.dat appears too.
        QCOMPARE(f.Captions(), (QStringList{"a.txt", "c.txt", "cli\\b.dat"}));
        const auto index = WindowFixture::SavedIndex(out);
        QCOMPARE(index.size(), size_t(3));
        // In the saved index, c.txt comes second, between a.txt and cli\b.dat in name order.
        QCOMPARE(index[1].Name, std::string("c.txt"));
        QCOMPARE(index[2].Name, std::string("cli\\b.dat"));
        // The other program's archive checksum is kept as WriteProject wrote it, not worked out
        // again from the file.
        QCOMPARE(index[2].ArchiveChecksum, 0x9abcdef0u);
        // Its archive file is left in place.
        QVERIFY(fs::exists(out + "cli/b.dat.lzma"));
    }

    void sourceRemovedWhileChoosingIsSkipped() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "a.txt", SampleBytes(100, 9));
        WriteFile(in + "b.txt", SampleBytes(100, 10));
        // OnAddFiles runs while the form for choosing files is open, after the scan has already
        // listed a.txt.
        f.OnAddFiles = [&](TAddFilesForm&) { fs::remove(in + "a.txt"); };
        f.Build(in, out);
        QCOMPARE(f.Captions(), QStringList{"b.txt"});
        // No archive is made for the missing file.
        QVERIFY(!fs::exists(out + "a.txt.lzma"));
        // Said like a file that cannot be read.
        QCOMPARE(f.Boxes.size(), size_t(1));
        // One left-out file gets the singular wording.
        QCOMPARE(f.Boxes[0].Text, QStringLiteral("1 file was left out of the project."));
        // Details hold one line per file, the full source path and then the reason, each line
        // ending in a newline.
        QCOMPARE(f.Boxes[0].Details.toStdString(),
                 in + "a.txt: the file is no longer there (moved or deleted since the scan)\n");

        // The input folder renamed while Add Files is open: nothing merged, and that is said.
        WindowFixture g;
        const std::string in2 = g.Folder("in"), out2 = g.Folder("out");
        WriteFile(in2 + "a.txt", "x");
        WriteFile(in2 + "sub/b.txt", "y");
        // Renaming the whole input folder while the choice is open makes every scanned file
        // missing at once. Nothing is merged, so no project is opened and no index is made.
        g.OnAddFiles = [&](TAddFilesForm&) { fs::rename(in2, g.Path("renamed")); };
        g.Build(in2, out2);
        QVERIFY(!g.Form->Project());
        QVERIFY(!fs::exists(out2 + "patchlist.xml"));
        QCOMPARE(g.Boxes.size(), size_t(1));
        // Two files get the plural wording.
        QCOMPARE(g.Boxes[0].Text, QStringLiteral("2 files were left out of the project."));
        // The nested file is named by its full path under the folder's old name.
        QVERIFY(g.Boxes[0].Details.contains(QString::fromStdString(in2 + "sub/b.txt: the file")));
    }

    void nothingToBuildEndsQuietly() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        // An empty input folder shows the New form and then stops, with no box and no form for
        // choosing files.
        f.Build(in, out); // empty input folder
        QVERIFY(!f.Form->Project());
        QCOMPARE(f.DialogsSeen, std::vector<std::string>{"korvane::TNewProjectForm"});
        // The chosen folders are still kept by the window after the empty build.
        QCOMPARE(f.Form->InputDir(), in);
        QCOMPARE(f.Form->OutputDir(), out);
        QVERIFY(f.Form->isEnabled());

        WriteFile(in + "a.txt", "abc");
        // With AddFilesOk false, the fixture cancels the form for choosing files.
        f.AddFilesOk = false; // the choice cancelled
        f.Build(in, out);
        QVERIFY(!f.Form->Project());
        QVERIFY(!fs::exists(out + "a.txt.lzma"));
        // Cancelling the choice is not reported in a box.
        QVERIFY(f.Boxes.empty());
    }

    // One row for each stored compression level, from 1 to 5.
    void everyStoredLevelBuildsNormal_data() {
        QTest::addColumn<int>("level");
        for (int level = 1; level <= 5; ++level)
            QTest::addRow("level %d", level) << level;
    }
    // Whatever level the options hold, the archive header carries ArchivePropertiesByte and the
    // dictionary size of CompressionPresets[2].
    void everyStoredLevelBuildsNormal() {
        QFETCH(int, level);
        WindowFixture f;
        // The level is set in the options before the build reads them.
        PatcherOptions().SetCompressionLevel(level);
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "a.bin", SampleBytes(20000, 11));
        f.Build(in, out);
        const std::string archive = ReadFile(out + "a.bin.lzma");
        // The header must be whole before its bytes are read below.
        QVERIFY(archive.size() >= size_t(ArchiveHeaderSize));
        QCOMPARE(uint8_t(archive[0]), ArchivePropertiesByte);
        uint32_t dictionary = 0;
        // Bytes 1 to 4 hold the dictionary size lowest byte first, so bytes 00 00 10 00 give 0x10
        // << 16, which is 0x00100000.
        for (int i = 0; i < 4; ++i)
            dictionary |= uint32_t(uint8_t(archive[1 + i])) << (8 * i);
        QCOMPARE(dictionary, CompressionPresets[2].DictionarySize);
        QCOMPARE(DecodeArchive(archive).value_or("<not an archive>"), SampleBytes(20000, 11));
    }

    void progressTextsInOrder() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "sub/deep/f.dat", SampleBytes(1000, 12));
        QStringList texts;
        std::vector<bool> windowEnabled;
        // The hook gets each progress box the window shows. It records the box's first text, tries
        // to close the window, and then collects every later text through InfoChanged.
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            texts << box->Info->text();
            windowEnabled.push_back(f.Form->isEnabled());
            // No to the window's close question, so close() gives false while the job runs.
            f.QuestionAnswer = QMessageBox::No;       // "Cancel it and close the window?"
            windowEnabled.push_back(f.Form->close()); // refused while the job runs
            QObject::connect(box, &TProgressBox::InfoChanged,
                             [&](const QString& text) { texts << text; });
        };
        f.Build(in, out);
        // The build shows the whole batch; its first and last states are certain.
        QVERIFY(texts.size() >= 4);
        // The first three texts are the scan, the start of processing, and the count before any
        // file is done.
        QCOMPARE(texts.mid(0, 3),
                 (QStringList{QString::fromStdString("Scanning folder: " + in + " ..."),
                              "Processing...", "0 of 1 files done, 0 B of 1000 B"}));
        // The last text shows the one file and all its 1000 bytes done.
        QCOMPARE(texts.back(), QString("1 of 1 files done, 1000 B of 1000 B"));
        // Four values mean the hook ran twice, and each time the window was disabled and refused
        // to close.
        QCOMPARE(windowEnabled, (std::vector<bool>{false, false, false, false}));
        // The window is enabled again once the build ends.
        QVERIFY(f.Form->isEnabled());
    }

    void failedFilesAreLeftOutAndReported() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "good.txt", SampleBytes(500, 13));
        WriteFile(in + "bad.txt", SampleBytes(500, 14));
        // Its archive cannot be made: a folder stands where the archive would go.
        fs::create_directories(out + "bad.txt.lzma/blocker");
        f.Build(in, out);
        // Only the good file becomes an entry, and its archive checks out fully.
        QCOMPARE(f.Captions(), QStringList{"good.txt"});
        VerifyProject(in, out, {"good.txt"});
        QCOMPARE(f.Boxes.size(), size_t(1));
        QVERIFY(f.Boxes[0].Details.contains("bad.txt"));
        // The details list the failed file and no other.
        QVERIFY(!f.Boxes[0].Details.contains("good.txt"));
    }

    void unreadableSourceIsLeftOut() {
        // Root reads a file whatever its mode, so this case cannot make a source unreadable.
        if (geteuid() == 0)
            QSKIP("permissions do not stop root from reading; see the archive case above");
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "good.txt", SampleBytes(500, 15));
        WriteFile(in + "locked.txt", SampleBytes(500, 16));
        // Mode 0 takes every permission from the file.
        chmod((in + "locked.txt").c_str(), 0);
        f.Build(in, out);
        QCOMPARE(f.Captions(), QStringList{"good.txt"});
        QCOMPARE(f.Boxes.size(), size_t(1));
        QVERIFY(f.Boxes[0].Details.contains("locked.txt"));
    }

    void whatTheScanCannotTakeIsReportedAndTheProjectIsNoInput() {
        WindowFixture f;
        // The output folder lies inside the input folder. The second scan below therefore meets
        // the index and the archives written by the first build.
        const std::string in = f.Folder("in"), out = f.Folder("in/out");
        WriteFile(in + "good.txt", SampleBytes(100, 20));
        WriteFile(in + "caf\xC3\xA9.txt", SampleBytes(100, 21));
        // A question mark is not allowed in Windows names.
        WriteFile(in + "what?.txt", "x");
        WriteFile(in + "\xD0\x96.txt", "x"); // not in windows-1252, the default
        // The link points at a path that does not exist.
        fs::create_symlink(in + "nowhere", in + "dangling");
        f.Build(in, out);
        // Only the two names that pass are built, and the row shows café in UTF-8.
        QCOMPARE(f.Captions(), (QStringList{"caf\u00e9.txt", "good.txt"}));
        QCOMPARE(f.Boxes.size(), size_t(1));
        const QString& text = f.Boxes[0].Details;
        QVERIFY(text.contains("what?.txt: the name cannot be used on Windows"));
        QVERIFY(text.contains(".txt: the name cannot be written in the code page windows-1252"));
        QVERIFY(text.contains("dangling: the symbolic link cannot be followed"));
        // The index stores the name in windows-1252, a single byte E9 where the file name on disk
        // has C3 A9.
        QVERIFY(ReadFile(out + "patchlist.xml").find("caf\xE9.txt") != std::string::npos);

        // Adding from the same folder again offers neither the index nor the archives.
        f.Boxes.clear();
        // Add Files from the same folder, which now holds the project's own output.
        f.Build(in);
        QCOMPARE(f.Captions(), (QStringList{"caf\u00e9.txt", "good.txt"}));
        // Neither the index nor an archive is taken in as a source again.
        QVERIFY(!fs::exists(out + "patchlist.xml.lzma"));
        QVERIFY(!fs::exists(out + "good.txt.lzma.lzma"));

        // And the index written in windows-1252 opens again with its archives.
        WindowFixture g;
        // A fresh window opens the saved project from out.
        g.Open(out);
        QCOMPARE(g.Captions(), (QStringList{"caf\u00e9.txt", "good.txt"}));
        // Get takes the UTF-8 name, so the name read back from windows-1252 must match it.
        QVERIFY(g.Form->Project()->Get("caf\xC3\xA9.txt")->Size > 0);
    }

    void failedIndexWriteLeavesValidRows() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "a.txt", SampleBytes(100, 17));
        f.Build(in, out);
        fs::permissions(out + "patchlist.xml", fs::perms::owner_read); // may not be replaced
        WriteFile(in + "A.TXT", SampleBytes(300, 18));
        fs::remove(in + "a.txt");
        f.DialogsSeen.clear();
        f.Build(in);
        QCOMPARE(f.DialogsSeen, std::vector<std::string>{"QMessageBox"}); // before the choice
        QCOMPARE(f.Boxes.size(), size_t(1));
        QCOMPARE(f.Boxes[0].Icon, QMessageBox::Critical);
        QVERIFY(f.Boxes[0].Text.contains(QString::fromStdString(out + "patchlist.xml")));
        // Nothing was committed: the row shows the entry as it was, and points at it.
        QCOMPARE(f.Captions(), QStringList{"a.txt"});
        const TPatchItem* item = TMainForm::RowItem(f.Form->ListView->topLevelItem(0));
        QCOMPARE(item, f.Form->Project()->Get("a.txt"));
        QCOMPARE(item->Original().Size, int64_t(100));
        QVERIFY(fs::exists(out + "a.txt.lzma"));
        QCOMPARE(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
        QVERIFY(f.Form->isEnabled());
    }
};

// QTEST_MAIN makes the application and runs the private slots of MainBuildTest.
QTEST_MAIN(MainBuildTest)
#include "main_build.moc"
