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

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

namespace fs = std::filesystem;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Content that compresses a little but not to nothing.
inline std::string SampleBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(i % 7 == 0 ? (state >> 16) : 'a' + (i / 13) % 26);
    }
    return bytes;
}

inline uint32_t Crc(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Decodes an archive (13-byte header, LZMA stream) with liblzma's .lzma decoder.
inline std::string DecodeArchive(const std::string& archive) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
        return "<decoder failed>";
    std::string out;
    std::vector<uint8_t> buffer(1 << 16);
    stream.next_in = reinterpret_cast<const uint8_t*>(archive.data());
    stream.avail_in = archive.size();
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = buffer.size();
        ret = lzma_code(&stream, LZMA_FINISH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    }
    lzma_end(&stream);
    return ret == LZMA_STREAM_END ? out : "<decode error " + std::to_string(ret) + ">";
}

// Every box the window raises, as it would have shown it.
struct ShownBox {
    QMessageBox::Icon Icon;
    QString Title;
    QString Text;
};

class WindowFixture {
public:
    WindowFixture() {
        Root = Dir.path().toStdString() + "/";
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
        LoadPatchList(folder, map);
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

    QTemporaryDir Dir;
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
    int QuestionAnswer = QMessageBox::Yes;          // the answer to Yes/No questions

private:
    int Answer(QDialog* dialog) {
        DialogsSeen.push_back(dialog->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            Boxes.push_back({box->icon(), box->windowTitle(), box->text()});
            return box->standardButtons().testFlag(QMessageBox::Yes) ? QuestionAnswer
                                                                      : QMessageBox::Ok;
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
            WriteBytes(folder + native, std::string(static_cast<size_t>(entry.ArchiveSize), 'z'));
        }
    }
    SavePatchList(folder, map);
    map.FreeAll();
}

} // namespace korvane::testing
