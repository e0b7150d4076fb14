#pragma once

// The record of archives a change builds in their own place instead of staging them (see
// TProjectCommit::PlaceNew): a file in the change's staging folder, durable before the first
// archive it names is written, that whoever removes the staging folder of a change that did
// not happen reads to remove those archives too.

#include <string>
#include <vector>

namespace korvane {

// Writes the record of names (archive names as the change gave them) into the staging folder
// (relative to folder) and makes it durable, name and all. Raises EFCreateError, EWriteError.
void RecordPlaced(const std::string& folder, const std::string& staging,
                  const std::vector<std::string>& names);

// Removes what a change that did not happen wrote in place (its record in its staging
// folder), with the folders this empties, and flushes the removals before the record can go
// with the staging folder. A change that happened removes its record first, durably, so a
// record found is always one to undo.
void UndoPlaced(const std::string& folder, const std::string& staging);

// The archives a change placed are its own once its journal is whole: their record goes
// before the journal does, durably, or a cut could leave it to undo a change that happened.
void DropPlacedRecord(const std::string& folder, const std::string& staging);

} // namespace korvane
