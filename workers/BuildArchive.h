#pragma once

#include "model/FileItem.h"
#include "model/PatchItem.h"
#include "workers/SourceFile.h"
#include "workers/Thread.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvane {

class TLzmaEncoder;
class TProjectPath;
class TArchiveWriter;

// The jobs of one file, in their order; the owner words its own status from them.
enum class TBuildStep { OriginalChecksum, Compression, ArchiveChecksum };

// What the owner of a build sees of one file's work.
struct TBuildHooks {
    // Before each job, with the name (no folder) of the file it reads.
    std::function<void(TBuildStep step, const std::string& name)> OnStep;
    // Progress of every job.
    TFileProgressEvent OnProgress;
    // Asked after the original's checksum is known and before anything touches the archive:
    // return the archive's CRC-32 to keep the archive on disk as it is (incremental builds),
    // or nothing to build it. Builds that start afresh leave this empty.
    std::function<std::optional<uint32_t>(const TFileItem& original,
                                          const std::string& archivePath)>
        ReuseArchive;
    // Set: the jobs run on the calling thread and compress with this encoder, which the
    // caller keeps for its next file; BuildBatch, which both programs build with, always
    // sets it. Empty: each job runs on a TChecksumThread / TCompressThread of its own, whose
    // wait keeps a Qt event loop flowing; kept for one-file builds outside a batch (the
    // tests that compare both ways, the benchmarks).
    TLzmaEncoder* Encoder = nullptr;
    // The output folder's paths as a batch has seen them (TProjectPath of outputDir), shared
    // by its files; empty: looked up afresh for this file.
    TProjectPath* Paths = nullptr;
    // Set (with an encoder): an archive compressed from memory is handed to this writer
    // instead of written by the job; it exists once the writer has finished.
    TArchiveWriter* Writer = nullptr;
};

struct TBuildResult {
    enum class Status {
        NotStarted, // a batch stopped before the file's turn
        Built,
        Reused,
        SourceMissing,
        Failed,
        // Failed while writing the project (a full disk, a write error): no later file can do
        // better, so the owner stops the build and changes nothing.
        ProjectWriteFailed,
    };
    Status State = Status::NotStarted;
    std::unique_ptr<TPatchItem> Item; // set for Built and Reused
    std::string Failure;              // why, for Failed and ProjectWriteFailed
};

// The per-file work of a build, in this order: a missing source is skipped; checksum of the
// original (F.Checksum and F.Size are set); a name or archive path that would leave the
// project fails; the patch item; the archive's folders created; compression at Level into
// stagingPath (from TProjectCommit; a source whose size or modification time changed since
// the checksum began fails with ChangedWhileRead); checksum of the archive; its size. A
// Built archive stays at stagingPath for the owner's commit to move into place; a failed
// one is removed. The project's own files are not touched. Runs one worker at a time on the
// calling thread's behalf; safe to call from several threads at once on different files.
TBuildResult BuildArchive(const std::string& inputDir, const std::string& outputDir, TFileItem& F,
                          int Level, const std::string& stagingPath, const TBuildHooks& hooks);

} // namespace korvane
