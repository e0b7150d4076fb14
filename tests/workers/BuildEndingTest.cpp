/*
 * Tests the steps that follow a batch. FailureReason words a failed result, TallyText words the
 * counts, and TakeBatch turns batch results into commit entries and a map of built items while
 * reporting each failure. MergeBuilt adds those items to the session's entries, and CommitChange
 * applies the commit and returns Done, Cancelled or Failed. Result builds a TBuildResult with an
 * optional patch item so that each state can be staged by hand.
 */
#include "workers/BuildEnding.h"
#include "model/ProjectSession.h"

#include "common/TestFiles.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// With a name, the result carries a patch item named name + ".lzma" whose original is named name;
// without one, Item stays null.
TBuildResult Result(TBuildResult::Status state, const std::string& name = {},
                    std::string failure = {}) {
    TBuildResult result;
    result.State = state;
    result.Failure = std::move(failure);
    if (!name.empty()) {
        TFileItem original;
        original.FileName = name;
        result.Item = std::make_unique<TPatchItem>(original);
        result.Item->FileName = name + ".lzma";
    }
    return result;
}

TEST(BuildEndingTest, FailuresAreWordedOnce) {
    // When Failure is empty the reason comes from the state, and a set Failure is used as it
    // stands.
    EXPECT_EQ(FailureReason(Result(TBuildResult::Status::SourceMissing)),
              "the file no longer exists");
    EXPECT_EQ(FailureReason(Result(TBuildResult::Status::Failed)),
              "the archive could not be built");
    EXPECT_EQ(FailureReason(Result(TBuildResult::Status::Failed, {}, "disk full")), "disk full");
    // Built and unchanged counts, with a trailing ", " left for text that follows.
    EXPECT_EQ(TallyText({3, 1}), "3 built, 1 unchanged, ");
}

// Built archives are staged in the commit, reused entries are not, failures are named and
// files never started are passed over; the commit then makes exactly that change.
TEST(BuildEndingTest, TheBatchBecomesOneCommit) {
    TempDir dir;
    TProjectSession session(dir.Path(), TLockMode::Exclusive, false, TCodePage("utf-8"));
    // The archive of the reused entry is already in place and must stay untouched.
    WriteFile(dir.Path() + "kept.bin.lzma", "old");
    TProjectCommit commit(session.Lock());
    TBatchResult batch;
    batch.Results.push_back(Result(TBuildResult::Status::Built, "new.bin"));
    batch.Results.push_back(Result(TBuildResult::Status::Reused, "kept.bin"));
    batch.Results.push_back(Result(TBuildResult::Status::Failed, {}, "unreadable"));
    batch.Results.push_back(Result(TBuildResult::Status::NotStarted));
    // Only the built result has a staged file; the other three get empty staging paths.
    const std::string staged = commit.NewStagingPath();
    WriteFile(staged, "archive");
    batch.Staged = {staged, {}, {}, {}};

    auto built = NewItemMap<TPatchItem>();
    std::vector<std::string> failed;
    const TBuildTally tally =
        TakeBatch(batch, commit, *built, [&](size_t i, const TBuildResult& result) {
            failed.push_back(std::to_string(i) + ": " + FailureReason(result));
        });
    EXPECT_EQ(tally.Built, 1);
    EXPECT_EQ(tally.Unchanged, 1);
    EXPECT_EQ(failed, std::vector<std::string>{"2: unreadable"});
    // The map holds the built and the reused items; the failed and unstarted results add none.
    EXPECT_EQ(built->Count(), 2);

    MergeBuilt(session.Entries(), *built, nullptr, dir.Path(), commit);
    // The commit is set not to cancel, so it runs through.
    commit.Cancelled = [] { return false; };
    const TCommitOutcome outcome = CommitChange(commit, session.Entries());
    EXPECT_EQ(outcome.State, TCommitState::Done);
    EXPECT_EQ(ReadFile(dir.Path() + "new.bin.lzma"), "archive");
    // The reused archive was not rewritten by the commit.
    EXPECT_EQ(ReadFile(dir.Path() + "kept.bin.lzma"), "old");
}

TEST(BuildEndingTest, ACancelledCommitChangesNothing) {
    TempDir dir;
    TProjectSession session(dir.Path(), TLockMode::Exclusive, false, TCodePage("utf-8"));
    TProjectCommit commit(session.Lock());
    commit.Cancelled = [] { return true; };
    // A cancelled commit writes no index.
    EXPECT_EQ(CommitChange(commit, session.Entries()).State, TCommitState::Cancelled);
    EXPECT_FALSE(session.HasIndex());
}

TEST(BuildEndingTest, AFailedCommitSaysWhy) {
    TempDir dir;
    TProjectSession session(dir.Path(), TLockMode::Exclusive, false, TCodePage("utf-8"));
    TProjectCommit commit(session.Lock());
    // The staged file does not exist, so the commit fails with a message and writes no index.
    commit.AddArchive(dir.Path() + "no-such-staged-file", "a.bin.lzma");
    const TCommitOutcome outcome = CommitChange(commit, session.Entries());
    EXPECT_EQ(outcome.State, TCommitState::Failed);
    EXPECT_FALSE(outcome.Message.empty());
    EXPECT_FALSE(session.HasIndex());
}

} // namespace
