#include "model/PatchList.h"

#include "model/CodePage.h"
#include "model/EntryName.h"
#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/ProjectPath.h"
#include "model/SimpleXml.h"
#include "model/WholeNumber.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvane {

namespace {

// ---- Entry order ----

// Sort key of a name under one fixed collation: English (ICU, through Qt), letter case
// ignored. The environment's locale plays no part, so every machine writes the same file.
class NameOrder {
public:
    using Key = QCollatorSortKey;

    NameOrder() : FCollator(QLocale(QLocale::English, QLocale::UnitedStates)) {
        FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    }

    Key KeyOf(const std::string& name) const {
        return FCollator.sortKey(
            QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }

    static int Compare(const Key& a, const Key& b) { return a.compare(b); }

private:
    QCollator FCollator;
};

// Names the collation finds equal fall back to their bytes, so the order is total.
bool KeyLess(const NameOrder::Key& ka, const std::string& a, const NameOrder::Key& kb,
             const std::string& b) {
    const int order = NameOrder::Compare(ka, kb);
    return order != 0 ? order < 0 : a < b;
}

// ---- Files ----

class FileSource : public XmlSource {
public:
    explicit FileSource(int fd) : FFd(fd) {}
    size_t ReadAt(uint64_t offset, char* buffer, size_t size) override {
        for (;;) {
            const ssize_t n = ::pread(FFd, buffer, size, static_cast<off_t>(offset));
            if (n >= 0)
                return static_cast<size_t>(n);
            if (errno != EINTR)
                throw Exception("Stream read error");
        }
    }

private:
    int FFd;
};

// ---- Numbers ----

// Hostile files can hold huge values and names; messages stay readable.
std::string Shortened(std::string_view text) {
    constexpr size_t Shown = 1000;
    std::string shown(text.substr(0, Shown));
    if (text.size() > Shown)
        shown += "...";
    return shown;
}

[[noreturn]] void NotAnInteger(std::string_view text) {
    throw EConvertError("'" + Shortened(text) + "' is not a valid integer value");
}

// One or more hexadecimal digits, nothing else, at most FFFFFFFF.
uint32_t ReadChecksum(const std::string& text) {
    uint64_t value = 0;
    bool valid = !text.empty();
    for (size_t i = 0; valid && i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        valid = digit >= 0 && (value = value * 16 + static_cast<uint64_t>(digit)) <= 0xFFFFFFFFu;
    }
    if (!valid)
        NotAnInteger("$" + text);
    return static_cast<uint32_t>(value);
}

// Leading blanks, a sign, then decimal digits or hexadecimal ones after "$", "x" or "0x".
int64_t ReadSize(const std::string& text) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos)
        NotAnInteger(text);
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        i += 1;
    }
    if (i == text.size())
        NotAnInteger(text);
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0 || digit >= base || value > (limit - static_cast<uint64_t>(digit)) / base)
            NotAnInteger(text);
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// ---- Reading ----

// Collects the entries of the first top-level "list" while the file is parsed. They reach the
// caller's map only once the whole file has proved well-formed; a number that cannot be read
// ends the collecting, and the entries before it are kept.
class PatchListReader : public XmlHandler {
public:
    PatchListReader(std::string path, const TCodePage& codePage)
        : FCodePage(codePage), FPath(std::move(path)) {}
    ~PatchListReader() override { FEntries.FreeAll(); }

    void StartElement(int depth, std::string_view name, const XmlAttributes& attributes) override {
        if (depth == 1) {
            FInList = !FListSeen && name == "list";
            FListSeen = FListSeen || FInList;
        } else if (depth == 2 && FInList && !FNumberError && name == "archive") {
            try {
                Read(attributes);
            } catch (const EConvertError& error) {
                // The bare number says little in a list of thousands: name where it stands.
                FNumberError = std::make_exception_ptr(EConvertError(
                    std::string(error.what()) + " for \"" + FAttribute + "\" of the entry \"" +
                    Shortened(FName) + "\" in \"" + FPath + "\""));
            }
        }
    }

    void EndElement(int depth) override {
        if (depth == 1)
            FInList = false;
    }

    // Hands the entries to map, which is new and empty (LoadPatchList's contract): the
    // tables are swapped, so map ends exactly as if each entry had been put in file order.
    void Commit(tStringHash<TPatchItem>& map) {
        map.Table().Swap(FEntries.Table());
        if (FNumberError)
            std::rethrow_exception(FNumberError);
    }

private:
    void Read(const XmlAttributes& attributes) {
        // The file item F of an entry is read straight into the patch item's own copy.
        auto patch = std::make_unique<TPatchItem>(TFileItem{});
        TFileItem& file = patch->Original();
        FName.clear();
        attributes.Get("filename", FName);
        file.FileName = FName;
        // A name that is no text in the code page keeps its bytes; it cannot be written
        // back by any other name, and checks of names report it.
        if (!FCodePage.IsUtf8())
            if (auto name = FCodePage.FromIndex(file.FileName))
                file.FileName = std::move(*name);
        file.Checksum = ReadChecksum(Attribute(attributes, "original"));
        file.Size = ReadSize(Attribute(attributes, "size"));
        patch->FileName.reserve(file.FileName.size() + 5);
        patch->FileName.append(file.FileName).append(".lzma");
        patch->Checksum = ReadChecksum(Attribute(attributes, "checksum"));
        // A later entry takes the place of an earlier one with an equal key, whose spelling
        // stays; the earlier item is destroyed.
        TPatchItem* earlier = FEntries.Get(file.FileName);
        FEntries.Put(file.FileName, patch.get());
        patch.release();
        std::unique_ptr<TPatchItem> destroyed(earlier);
    }

    const std::string& Attribute(const XmlAttributes& attributes, std::string_view name) {
        FAttribute = name;
        if (!attributes.Get(name, FText))
            FText.clear();
        return FText;
    }

    bool FListSeen = false;
    bool FInList = false;
    std::exception_ptr FNumberError;
    std::string FText;
    TCodePage FCodePage;
    std::string FName;      // of the entry being read
    std::string FAttribute; // the number being read
    std::string FPath;
    tStringHash<TPatchItem> FEntries{10};
};

} // namespace

bool PatchListLess(const std::string& a, const std::string& b) {
    thread_local const NameOrder order;
    return KeyLess(order.KeyOf(a), a, order.KeyOf(b), b);
}

std::string FormatPatchList(const tStringHash<TPatchItem>& map, const TCodePage& codePage) {
    TCodePage names(codePage);
    struct Row {
        NameOrder::Key Key;
        const TPatchItem* Item;
    };
    const NameOrder order;
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(map.Count()));
    map.ForEach([&](const std::string&, const TPatchItem& item) {
        rows.push_back({order.KeyOf(item.Original().FileName), &item});
    });
    // Sorting pointers moves less than sorting the keys.
    std::vector<const Row*> sorted;
    sorted.reserve(rows.size());
    for (const Row& row : rows)
        sorted.push_back(&row);
    std::sort(sorted.begin(), sorted.end(), [](const Row* a, const Row* b) {
        return KeyLess(a->Key, a->Item->Original().FileName, b->Key, b->Item->Original().FileName);
    });

    XmlDocument document;
    XmlElement& list = document.EnsureElement("list");
    for (const Row* row : sorted) {
        const TPatchItem& item = *row->Item;
        XmlElement& archive = list.AppendElement("archive");
        const std::string& name = item.Original().FileName;
        archive.SetAttribute("filename",
                             names.IsUtf8() ? name : names.ToIndex(name).value_or(name));
        archive.SetAttribute("checksum", Hex8(item.Checksum, TLetterCase::Upper));
        archive.SetAttribute("original", Hex8(item.Original().Checksum, TLetterCase::Upper));
        archive.SetAttribute("size", std::to_string(item.Original().Size));
    }
    return document.SaveToString();
}

void SavePatchList(const std::string& folder, const tStringHash<TPatchItem>& map,
                   const TCodePage& codePage) {
    TReplaceOptions options;
    options.RefuseReadOnly = true;
    ReplaceFileAtomic(folder + PatchListName, FormatPatchList(map, codePage), options);
}

void LoadPatchList(const std::string& folder, tStringHash<TPatchItem>& map,
                   const TCodePage& codePage) {
    const std::string path = folder + PatchListName;
    if (!FileExists(path))
        return;
    // Only a regular file, not followed through a link: a FIFO or a device would hang the
    // read or never end it, and a link could lead out of the project.
    const TFd file = OpenRegularFile(path, TLinks::Refuse);
    FileSource source(file.Get());
    PatchListReader reader(path, codePage);
    try {
        ParseXml(source, reader);
    } catch (const EXmlError& error) {
        // Where the line and column are is worth as much as what is wrong there.
        throw EXmlError(std::string(error.what()) + " in \"" + path + "\"");
    }
    reader.Commit(map);
    // Archives are measured only where the name and the folders on the way keep inside the
    // project; an archive that is itself a link is not followed either.
    TProjectPath project(folder);
    for (auto it = map.GetIterator(); TPatchItem* item = it->CurrentObject(); it->Next()) {
        struct stat archive {};
        const bool inside = EntryNameProblem(item->Original().FileName).empty() &&
                            project.Problem(item->FileName, true).empty();
        item->Size = inside && ::lstat(project.Path(item->FileName).c_str(), &archive) == 0 &&
                             !S_ISDIR(archive.st_mode) && !S_ISLNK(archive.st_mode)
                         ? static_cast<int64_t>(archive.st_size)
                         : -1;
    }
}

void ParsePatchList(std::string_view bytes, const std::string& sourceName,
                    tStringHash<TPatchItem>& map, const TCodePage& codePage) {
    XmlMemorySource source(bytes);
    PatchListReader reader(sourceName, codePage);
    ParseXml(source, reader);
    reader.Commit(map);
    for (auto it = map.GetIterator(); TPatchItem* item = it->CurrentObject(); it->Next())
        item->Size = -1;
}

std::string ForeignRoot(std::string_view bytes) {
    class TRoots : public XmlHandler {
    public:
        void StartElement(int depth, std::string_view name, const XmlAttributes&) override {
            if (depth != 1)
                return;
            if (First.empty())
                First = Shortened(name.substr(0, 40));
            List = List || name == "list";
        }
        std::string First;
        bool List = false;
    } roots;
    try {
        XmlMemorySource source(bytes);
        ParseXml(source, roots);
    } catch (const EXmlError&) {
        return {};
    }
    return roots.List ? std::string() : roots.First;
}

int64_t GetFileSize64(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

} // namespace korvane
