// Shared set-up of the main window's tests: a temporary tree, the settings store inside it,
// scripted dialogs and folder pickers, and file helpers.
#pragma once

#include "dialogs/AddFiles.h"
#include "dialogs/Browse4Folder.h"
#include "dialogs/Modal.h"
#include "dialogs/NewProject.h"
#include "dialogs/settings/PatcherOptions.h"
#include "dialogs/settings/Registry.h"
#include "model/PatchList.h"
#include "workspace/Main.h"

#include "common/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

namespace fs = std::filesystem;

using test::DecodeArchive;
using test::ReadFile;
using test::SampleBytes;
using test::WriteFile;
using test::ZlibCrc;

// Every box the window raises, as it would have shown it.
struct ShownBox {
    QMessageBox::Icon Icon;
    QString Title;
    QString Text;
    QString Details; // the scrolling detail area
};

class WindowFixture {
public:
    WindowFixture() {
        Root = Dir.Path();
        SetRegistryFolder(Root + "settings");
        ReleasePatcherOptions();
        TBrowse4Folder::Script = [this](const TBrowse4Folder& picker) {
            PickerTitles.push_back(picker.Title);
            PickerStarts.push_back(picker.InitialDir);
            return PickerAnswer;
        };
        ModalScript = [this](QDialog* dialog) { return Answer(dialog); };
        Form = std::make_unique<TMainForm>();
    }
    ~WindowFixture() {
        Form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TBrowse4Folder::Script = nullptr;
        ModalScript = nullptr;
        TMainForm::ProgressWatch = nullptr;
        ReleasePatcherOptions();
    }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    std::string Path(const std::string& relative) const { return Root + relative; }
    std::string Folder(const std::string& relative) const {
        fs::create_directories(Root + relative);
        return Root + relative + "/";
    }

    // Opens a project folder through the window's Open command.
    void Open(const std::string& folder) {
        PickerAnswer = folder;
        Form->FileOpen->trigger();
    }

    // New (no project) or Add Files (project open) from input into output, every file ticked.
    void Build(const std::string& input, const std::string& output = {}) {
        NewInput = input;
        NewOutput = output;
        PickerAnswer = input;
        (Form->Project() ? Form->EditAddFiles : Form->FileNew)->trigger();
    }

    QStringList Captions() const {
        QStringList captions;
        for (int i = 0; i < Form->ListView->topLevelItemCount(); ++i)
            captions << Form->ListView->topLevelItem(i)->text(0);
        return captions;
    }
    QTreeWidgetItem* Row(const QString& caption) const {
        for (int i = 0; i < Form->ListView->topLevelItemCount(); ++i)
            if (Form->ListView->topLevelItem(i)->text(0) == caption)
                return Form->ListView->topLevelItem(i);
        return nullptr;
    }

    // What the saved index holds, ordered by the original's name.
    struct IndexEntry {
        std::string Name;
        uint32_t Checksum;
        int64_t Size;
        std::string Archive;
        uint32_t ArchiveChecksum;
        int64_t ArchiveSize; // from disk
    };
    static std::vector<IndexEntry> SavedIndex(const std::string& folder) {
        tStringHash<TPatchItem> map(10);
        LoadPatchList(folder, map, TCodePage("utf-8"));
        std::vector<IndexEntry> entries;
        map.ForEach([&](const std::string&, const TPatchItem& item) {
            entries.push_back({item.Original().FileName, item.Original().Checksum,
                               item.Original().Size, item.FileName, item.Checksum, item.Size});
        });
        map.FreeAll();
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.Name < b.Name; });
        return entries;
    }

    test::TempDir Dir;
    std::string Root;
    std::unique_ptr<TMainForm> Form;

    std::string PickerAnswer;                       // what the next folder picker returns
    std::vector<std::string> PickerTitles;          // every picker run, in order
    std::vector<std::string> PickerStarts;          // and the folder each started in
    std::string NewInput, NewOutput;                // folders the New Project dialog returns
    bool NewProjectOk = true;                       // whether it returns OK
    bool AddFilesOk = true;                         // whether the Add Files dialog returns OK
    std::function<void(TAddFilesForm&)> OnAddFiles; // runs while the Add Files dialog is up
    std::vector<std::string> DialogsSeen;           // class names of the dialogs run, in order
    std::vector<ShownBox> Boxes;                    // message boxes shown
    std::vector<QString> Questions;                 // yes/no questions asked
    int QuestionAnswer = QMessageBox::Yes;          // the answer to each

    // The scripted answer to a dialog; tests that watch dialogs themselves hand on to it.
    int Answer(QDialog* dialog) {
        DialogsSeen.push_back(dialog->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            if (OnMessageBox)
                if (const int answer = OnMessageBox(box)) {
                    Boxes.push_back(
                        {box->icon(), box->windowTitle(), box->text(), box->detailedText()});
                    return answer;
                }
            if (box->standardButtons() & QMessageBox::Yes) {
                Questions.push_back(box->text());
                return QuestionAnswer;
            }
            Boxes.push_back({box->icon(), box->windowTitle(), box->text(), box->detailedText()});
            return QMessageBox::Ok;
        }
        if (auto* form = qobject_cast<TNewProjectForm*>(dialog)) {
            if (!NewProjectOk)
                return QDialog::Rejected;
            form->InputFolder = NewInput;
            form->OutputFolder = NewOutput;
            form->OKClick();
            return form->result();
        }
        if (auto* form = qobject_cast<TAddFilesForm*>(dialog)) {
            if (OnAddFiles)
                OnAddFiles(*form);
            if (!AddFilesOk) {
                form->CancelClick();
                return QDialog::Rejected;
            }
            form->OKClick();
            return form->result();
        }
        if (OnOtherDialog)
            return OnOtherDialog(dialog);
        return QDialog::Rejected;
    }

public:
    std::function<int(QDialog*)> OnOtherDialog; // Options, About
    // Answers a message box first when it returns a button (recorded in Boxes); 0 hands on.
    std::function<int(QMessageBox*)> OnMessageBox;
};

// Writes an index and archive files by hand: name -> (original size, archive bytes or none).
struct HandEntry {
    std::string Name;
    int64_t OriginalSize;
    bool ArchiveOnDisk;
    int64_t ArchiveSize;
};

inline void WriteProject(const std::string& folder, const std::vector<HandEntry>& entries) {
    tStringHash<TPatchItem> map(10);
    for (const HandEntry& entry : entries) {
        TFileItem original;
        original.FileName = entry.Name;
        original.Size = entry.OriginalSize;
        original.Checksum = 0x12345678;
        auto* item = new TPatchItem(original);
        item->FileName = entry.Name + ".lzma";
        item->Size = entry.ArchiveSize;
        item->Checksum = 0x9abcdef0;
        map.Put(entry.Name, item);
        if (entry.ArchiveOnDisk) {
            std::string native = entry.Name + ".lzma";
            for (char& c : native)
                if (c == '\\')
                    c = '/';
            WriteFile(folder + native, std::string(static_cast<size_t>(entry.ArchiveSize), 'z'));
        }
    }
    SavePatchList(folder, map, TCodePage("utf-8"));
    map.FreeAll();
}

} // namespace korvane::testing
