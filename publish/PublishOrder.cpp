/*
 * Carries out the part of a publish that does not depend on the store. PublishTo opens the
 * project's index, locks the store, picks the layout from what DEST holds, reads the publish
 * record and settles the form of archive names, then hands a TPublishRun to the releases path or
 * the in-place path. TPublishRun carries the options, hooks, store, source and record between
 * steps. Its helpers refuse a live index the record does not know, read the live index, check the
 * outgoing archives before anything is written, write the record only when its text changes, and
 * add tallies to the report.
 */
#include "publish/PublishOrder.h"

#include "model/Crc32.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "publish/CurlSetup.h"
#include "publish/FolderFiles.h"
#include "publish/Releases.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

namespace korvane {

// Lower-case names for the steps; an empty string for a value outside the enum.
const char* StepName(TPublishStep step) {
    switch (step) {
    case TPublishStep::Verified:
        return "verified";
    case TPublishStep::Copied:
        return "copied";
    case TPublishStep::Staged:
        return "staged";
    case TPublishStep::Switched:
        return "switched";
    case TPublishStep::Recorded:
        return "recorded";
    case TPublishStep::Cleaned:
        return "cleaned";
    }
    return "";
}

// Counts add up; Stopped stays true once either side is stopped.
TPutTally& TPutTally::operator+=(const TPutTally& other) {
    CopiedFiles += other.CopiedFiles;
    CopiedBytes += other.CopiedBytes;
    LinkedFiles += other.LinkedFiles;
    LinkedBytes += other.LinkedBytes;
    KeptFiles += other.KeptFiles;
    KeptBytes += other.KeptBytes;
    Stopped = Stopped || other.Stopped;
    return *this;
}

// False when Read gives nothing; otherwise a byte-for-byte comparison.
bool TStore::Holds(const std::string& name, std::string_view bytes) {
    const auto held = Read(name, MaxIndexBytes);
    return held && *held == bytes;
}

// Named after the index CRC, so a stopped run that publishes the same index finds its staging
// folder again: CRC 0x1A2B3C4D gives ReleasesFolder + ".staging-1a2b3c4d/".
std::string StagingFolder(uint32_t indexCrc) {
    return std::string(ReleasesFolder) + ".staging-" + Hex8(indexCrc, TLetterCase::Lower) + '/';
}

void TPublishRun::At(TPublishStep step) const {
    if (Hooks.AtStep)
        Hooks.AtStep(step);
}

// Without a Stop hook a run never stops.
bool TPublishRun::Stopped() const {
    return Hooks.Stop && Hooks.Stop();
}

// Passes when there is no live index, when force is set, or when the record knows the live CRC;
// every other case is refused.
void TPublishRun::CheckLiveIndex(std::optional<uint32_t> liveCrc) const {
    if (!liveCrc || Options.Force || (Record && Record->Knows(*liveCrc)))
        return;
    throw EPublishRefused("the live " + std::string(PatchListName) + " in \"" + Store.Where() +
                          "\" is not the one Korvane published last (changed by hand or by "
                          "another tool); --force publishes over it");
}

std::optional<uint32_t> TPublishRun::ReadLiveIndex(const std::string& name,
                                                   tStringHash<TPatchItem>& entries) const {
    // For the index name, the bytes PublishTo already read are used instead of a second read.
    const auto bytes =
        name == PatchListName && FlatIndexRead ? FlatIndex : Store.Read(name, MaxIndexBytes);
    if (!bytes)
        return std::nullopt;
    const uint32_t crc = BytesCrc32(*bytes);
    try {
        ParsePatchList(*bytes, Store.Where() + name, entries, Options.CodePage);
    } catch (const std::exception&) {
        // Forced over an index no one can read: every archive goes out again.
        if (!Options.Force)
            throw;
        // The CRC is still returned, but with no entries the plan treats every archive as new.
        entries.FreeAll();
    }
    return crc;
}

// Only the archives named in the lists are checked, and unlisted files are not searched for.
void TPublishRun::CheckOutgoing(const std::vector<const std::vector<TArchiveRef>*>& lists) const {
    std::set<std::string> names;
    for (const auto* list : lists)
        for (const auto& archive : *list)
            names.insert(archive.Name);
    TVerifySettings settings;
    settings.Only = [&](const TPatchItem& item) { return names.count(item.FileName) > 0; };
    settings.Jobs = Options.Jobs;
    settings.CodePage = Options.CodePage;
    settings.FindUnlisted = false;
    using TArchives = TVerifySettings::TArchives;
    // Size and CRC-32 before anything is written, so that a damaged project leaves no trace
    // at DEST (a copy checks them again as it reads, for a file changed since).
    settings.Archives = Options.DecodeCheck ? TArchives::Decode : TArchives::Crc;
    TVerifyReport report = VerifyProject(Source.Dir, *Source.Entries, settings, Hooks.Check);
    // A stop during the check leaves some archives unchecked, so the run is refused rather than
    // published half-checked.
    if (Hooks.Check.Stop && Hooks.Check.Stop()) // a part of a check must not go live
        throw EPublishRefused("stopped while the project was checked; nothing was published");
    if (!report.Entries.empty())
        throw EPublishVerify(std::move(report.Entries));
}

// The record is stamped with the run's name form. Nothing is written when its text equals the one
// in memory, and Record is updated only after Store.Write has returned.
void TPublishRun::WriteRecord(const TPublishRecord& record) {
    TPublishRecord named = record;
    named.Names = NamesForm;
    const std::string text = FormatPublishRecord(named);
    if (Record && FormatPublishRecord(*Record) == text)
        return;
    Store.Write(PublishRecordName, text);
    Record = std::move(named);
}

void TPublishRun::Count(TPublishReport& report, const TPutTally& tally) const {
    report.CopiedFiles += tally.CopiedFiles;
    report.CopiedBytes += tally.CopiedBytes;
    report.LinkedFiles += tally.LinkedFiles;
    report.LinkedBytes += tally.LinkedBytes;
    report.KeptFiles += tally.KeptFiles;
    report.KeptBytes += tally.KeptBytes;
    report.Stopped = report.Stopped || tally.Stopped;
}

namespace {

// No record gives nothing. A record that cannot be parsed refuses the publish instead of being
// written over.
std::optional<TPublishRecord> ReadRecord(TStore& store) {
    const auto text = store.Read(PublishRecordName, MaxRecordBytes);
    if (!text)
        return std::nullopt;
    try {
        return ParsePublishRecord(*text);
    } catch (const std::exception& e) {
        throw EPublishRefused(store.Where() + PublishRecordName + ": " + e.what());
    }
}

std::string NamesText(const std::string& form) {
    return form.empty() ? "UTF-8" : "the code page " + form;
}

std::string NamesOption(const std::string& form) {
    return form.empty() ? "--dest-names utf-8" : "--dest-names code-page --codepage " + form;
}

// ASCII case is ignored: "cp1252" and "CP1252" are the same.
bool SameCodePage(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

void RefuseCodePageNames(const TStore& store, const std::string& codePage) {
    if (!store.HoldsCodePageNames())
        throw EPublishRefused("\"" + store.Where() + "\": keys are UTF-8, so archive names " +
                              "cannot be held in " + NamesText(codePage) +
                              "; --dest-names code-page is for a folder or SSH");
}

// The form of DEST's archive names: the one asked for, or the one its record keeps (UTF-8 for
// a new DEST). DEST keeps the form it began with: names in another form would leave the old
// ones behind, and a rollback would mix them. Names in a code page need the index in it.
std::string NamesForm(const TPublishOptions& options, const std::optional<TPublishRecord>& record,
                      const std::string& where) {
    // Without a record, nothing is held, so only the wanted form counts and both checks below are
    // skipped.
    const std::string held = record ? record->Names : std::string();
    const std::string wanted =
        options.DestNames ? TDestNames(*options.DestNames, options.CodePage).Form() : held;
    // For example, a record holding UTF-8 names (empty) with --dest-names code-page asked for is
    // refused.
    if (record && !SameCodePage(held, wanted))
        throw EPublishRefused("\"" + where + "\" holds archive names in " + NamesText(held) +
                              " (its record says so), not in " + NamesText(wanted) +
                              "; publish with " + NamesOption(held) + ", or to a new DEST");
    if (!held.empty() && !SameCodePage(held, options.CodePage.Name()))
        throw EPublishRefused("\"" + where + "\" holds archive names in " + NamesText(held) +
                              ", which clients find only with the index in it; publish with "
                              "--codepage " +
                              held + ", or to a new DEST");
    return wanted;
}

} // namespace

TPublishReport PublishTo(TStore& store, const TPublishOptions& options,
                         const TPublishHooks& hooks) {
    // The project's index first; its archives are checked once the plan says which go out.
    TPublishSource source = OpenPublishSource(options);
    // Refused before the lock when code-page names are asked for on a store that cannot hold them.
    if (options.DestNames == TNameForm::CodePage && !options.CodePage.IsUtf8())
        RefuseCodePageNames(store, options.CodePage.Name());
    // Taken before DEST's record, index and layout are read below.
    store.Lock(options.Wait, !options.DryRun);

    // Only a release store can hold releases; any other store gets null here and can only be
    // published in place.
    auto* releases = dynamic_cast<TReleaseStore*>(&store);
    const bool hasCurrent = releases && releases->HasCurrent();
    // Object storage holds one patch set in place: its index is read once, by the order.
    std::optional<std::string> flatIndex;
    if (releases)
        flatIndex = store.Read(PatchListName, MaxIndexBytes);
    const bool hasFlatIndex = flatIndex.has_value();
    // An empty DEST or one with current gives releases; a DEST with only a flat index, or a store
    // without releases, gives in place.
    const TPublishLayout layout = options.Layout.value_or(releases && (hasCurrent || !hasFlatIndex)
                                                              ? TPublishLayout::Releases
                                                              : TPublishLayout::InPlace);
    if (layout == TPublishLayout::Releases && !releases)
        throw EPublishRefused("\"" + store.Where() +
                              "\": object storage takes a patch set in place only");
    if (layout == TPublishLayout::Releases && hasFlatIndex)
        throw EPublishRefused("\"" + store.Where() +
                              "\" holds a patch set clients read directly; publish it --in-place");
    if (layout == TPublishLayout::InPlace && hasCurrent)
        throw EPublishRefused("\"" + store.Where() +
                              "\" holds releases; publish without --in-place");

    if (layout == TPublishLayout::Releases && options.GraceGiven)
        throw EPublishRefused("--grace is for a patch set published in place; old releases "
                              "are removed by --keep");

    TPublishRun run{options, hooks, store, source, ReadRecord(store)};
    // Handing over the flat index read above saves ReadLiveIndex a second read.
    if (releases) { // read above: not again
        run.FlatIndex = std::move(flatIndex);
        run.FlatIndexRead = true;
    }
    run.NamesForm = NamesForm(options, run.Record, store.Where());
    // A code-page form from the record is checked against the store as well.
    if (!run.NamesForm.empty())
        RefuseCodePageNames(store, run.NamesForm);
    store.UseNames(TDestNames::OfForm(run.NamesForm));
    // The index the record named before this run, for the comparison after the publish.
    const std::optional<uint32_t> published = run.Record ? run.Record->Index : std::nullopt;
    TPublishReport report = layout == TPublishLayout::Releases ? PublishReleasesTo(run, *releases)
                                                               : PublishInPlaceTo(run);
    // The run waited for another publish that made another index live: an older build may
    // have just replaced a newer one, which the caller must hear of.
    if (store.Waited() && published && *published != source.IndexCrc && !report.Stopped &&
        !report.DryRun)
        report.ReplacedAfterWait = published;
    report.DestNames = run.NamesForm;
    return report;
}

} // namespace korvane
