#include "workers/BuildArchive.h"

#include "model/Crc32.h"
#include "model/EntryName.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/ProjectPath.h"
#include "workers/ArchiveWriter.h"
#include "workers/ChecksumFile.h"
#include "workers/ChecksumThread.h"
#include "workers/CompressFile.h"
#include "workers/CompressThread.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace korvane {

namespace {

TBuildResult Failed(std::string why) {
    TBuildResult r;
    r.State = TBuildResult::Status::Failed;
    r.Failure = std::move(why);
    return r;
}

// A failure of the staged file is told with the archive's name, which the user knows.
TBuildResult OutputFailed(std::string why, const std::string& staged, const std::string& archive) {
    TBuildResult r = Failed(std::move(why));
    for (size_t at = 0; (at = r.Failure.find(staged, at)) != std::string::npos;
         at += archive.size()) {
        r.Failure.replace(at, staged.size(), archive);
        r.State = TBuildResult::Status::ProjectWriteFailed;
    }
    return r;
}

void Step(const TBuildHooks& hooks, TBuildStep step, const std::string& name) {
    if (hooks.OnStep)
        hooks.OnStep(step, name);
}

struct TStamp {
    int64_t Size;
    int64_t Seconds;
    int64_t Nanoseconds;
    bool operator==(const TStamp&) const = default;
};

TStamp StampOf(const TSourceFile& file) {
    return {file.Size(), file.Modified().tv_sec, file.Modified().tv_nsec};
}

// Nothing for a path that is missing or a folder.
std::optional<TStamp> SourceStamp(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return TStamp{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Removes the staged archive unless it was built (through the writer that makes it, if any).
struct TPartFile {
    std::string Path;
    TArchiveWriter* Writer = nullptr;
    ~TPartFile() {
        if (Path.empty())
            return;
        if (Writer)
            Writer->Remove(Path);
        else
            DeleteFile(Path);
    }
};

// The failure message of a job run on this thread, empty when it succeeded.
template <class Job> std::string FailureOf(Job&& job) {
    try {
        job();
    } catch (const std::exception& e) {
        return *e.what() ? e.what() : "Unknown failure";
    }
    return {};
}

// The job's failure message, empty when it succeeded: on a worker thread of its own, or
// directly when the owner brought an encoder.
std::string Checksum(const TBuildHooks& hooks, const std::string& path,
                     const TFileProgressEvent& progress, uint32_t& crc) {
    if (!hooks.Encoder) {
        TChecksumThread worker(path, progress);
        worker.WaitForCompletion();
        crc = worker.Checksum;
        return worker.FailureMessage();
    }
    return FailureOf([&] { ChecksumFile(path, progress, crc); });
}

// Directly, written tells the archive's CRC and size, counted as it was written. Given
// whole, the original is compressed from there.
std::string Compress(const TBuildHooks& hooks, const std::string& source,
                     const std::vector<uint8_t>* whole, const std::string& dest,
                     const std::string& archive, int level,
                     std::optional<TWrittenArchive>& written) {
    if (whole && hooks.Writer)
        return FailureOf([&] {
            std::vector<uint8_t> bytes =
                hooks.Encoder->CompressBytesToMemory(source, *whole, level, hooks.OnProgress);
            const auto size = static_cast<int64_t>(bytes.size());
            written =
                TWrittenArchive{Crc32Final(Crc32Update(0xFFFFFFFF, bytes.data(), size)), size};
            hooks.Writer->Write(dest, std::move(bytes), archive);
        });
    if (whole)
        return FailureOf([&] {
            written = hooks.Encoder->CompressBytes(source, *whole, dest, level, hooks.OnProgress);
        });
    if (!hooks.Encoder) {
        TCompressThread worker(source, dest, level, hooks.OnProgress);
        worker.WaitForCompletion();
        return worker.FailureMessage();
    }
    return FailureOf(
        [&] { written = hooks.Encoder->CompressFile(source, dest, level, hooks.OnProgress); });
}

} // namespace

TBuildResult BuildArchive(const std::string& inputDir, const std::string& outputDir, TFileItem& F,
                          int Level, const std::string& stagingPath, const TBuildHooks& hooks) {
    const std::string source = inputDir + NativeName(F.FileName);
    // The entry, the archive's header and the CRC-32 must all describe the same bytes: a
    // file that changes while it is read is refused (compared again after compression). The
    // stamp is the open file's, which the checksum then reads.
    std::optional<TSourceFile> file;
    std::string openFailure;
    try {
        file.emplace(source);
    } catch (const std::exception& e) {
        openFailure = *e.what() ? e.what() : "Unknown failure";
    }
    // Only a source that cannot be opened is looked up by name: gone (or a folder now) since
    // the scan, it is skipped; otherwise the open's failure is the file's.
    const auto before = file ? std::optional<TStamp>(StampOf(*file)) : SourceStamp(source);
    if (!before) {
        TBuildResult r;
        r.State = TBuildResult::Status::SourceMissing;
        return r;
    }
    F.Size = before->Size;

    // A small file is read once, on the calling thread, for both jobs.
    thread_local std::vector<uint8_t> wholeFile;
    std::vector<uint8_t>* whole =
        hooks.Encoder && before->Size <= WholeReadLimit ? &wholeFile : nullptr;

    Step(hooks, TBuildStep::OriginalChecksum, ExtractFileName(source));
    if (!file) {
        F.Checksum = 0;
        return Failed(std::move(openFailure));
    }
    std::string failure;
    if (whole)
        failure =
            FailureOf([&] { ChecksumWholeFile(*file, hooks.OnProgress, F.Checksum, *whole); });
    else if (hooks.Encoder)
        failure = FailureOf([&] { ChecksumFile(*file, hooks.OnProgress, F.Checksum); });
    file.reset(); // a file that is not read whole is read again by its name to compress it
    if (!hooks.Encoder)
        failure = Checksum(hooks, source, hooks.OnProgress, F.Checksum); // on a thread of its own
    if (!failure.empty())
        return Failed(std::move(failure));

    auto P = std::make_unique<TPatchItem>(F);
    P->FileName = F.FileName + ".lzma";
    const std::string archive = outputDir + NativeName(P->FileName);
    // Nothing is read or written outside the project: not through a link on the way.
    if (std::string why = EntryNameProblem(F.FileName); !why.empty())
        return Failed(why);
    std::optional<TProjectPath> ownPaths;
    TProjectPath& paths = hooks.Paths ? *hooks.Paths : ownPaths.emplace(outputDir);
    TProjectPath::TFound found;
    if (std::string why = paths.Problem(P->FileName, false, found); !why.empty())
        return Failed(why);

    if (hooks.ReuseArchive) {
        if (const auto crc = hooks.ReuseArchive(F, archive)) {
            if (SourceStamp(source) != before)
                return Failed(ChangedWhileRead);
            P->Checksum = *crc;
            P->Size = GetFileSize64(archive);
            TBuildResult r;
            r.State = TBuildResult::Status::Reused;
            r.Item = std::move(P);
            return r;
        }
    }

    // The new archive is staged; the commit replaces the old one, so a failed file leaves
    // the previous archive (and the entry that describes it) intact.
    // A folder that cannot be made is the cause worth reporting, not the file inside it.
    if (const std::string folder = ExtractFileDir(archive);
        !found.FoldersExist && !paths.MakeFolders(P->FileName))
        return Failed("Cannot create folder \"" + folder + "\". " + SysErrorMessage(errno));
    if (found.EndIsFolder)
        return Failed(CannotCreateMessage(archive, EISDIR)); // the commit could not move it

    Step(hooks, TBuildStep::Compression, ExtractFileName(source));
    std::optional<TWrittenArchive> written;
    // The compressor removes what it leaves unfinished; a file in the way is not ours.
    if (auto why = Compress(hooks, source, whole, stagingPath, archive, Level, written);
        !why.empty())
        return OutputFailed(std::move(why), stagingPath, archive);
    TPartFile part{stagingPath, whole ? hooks.Writer : nullptr};
    if (SourceStamp(source) != before)
        return Failed(ChangedWhileRead);

    Step(hooks, TBuildStep::ArchiveChecksum, ExtractFileName(archive));
    if (written) {
        // Counted while it was written: no second pass over the archive.
        P->Checksum = written->Crc;
        P->Size = written->Size;
        if (hooks.OnProgress)
            hooks.OnProgress(archive, P->Size, P->Size);
    } else {
        TFileProgressEvent progress;
        if (hooks.OnProgress)
            progress = [&](const std::string&, int64_t position, int64_t total) {
                return hooks.OnProgress(archive, position, total);
            };
        if (auto why = Checksum(hooks, part.Path, progress, P->Checksum); !why.empty())
            return OutputFailed(std::move(why), part.Path, archive);
        P->Size = GetFileSize64(part.Path);
        if (P->Size < 0)
            return Failed("The archive \"" + archive + "\" is missing");
    }
    part.Path.clear();

    TBuildResult r;
    r.State = TBuildResult::Status::Built;
    r.Item = std::move(P);
    return r;
}

} // namespace korvane
