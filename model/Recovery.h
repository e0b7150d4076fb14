#pragma once

// Completing a change: the journal applied by the commit that wrote it or by the next run,
// and what the next run does with whatever a stopped run left in a project.

#include "model/Journal.h"

#include <string>

namespace korvane {

// Applies a journal; every step can run again after a stop, so a journal is completed
// however often the runs that complete it are stopped. checked: the journal is the one this
// process just wrote, whose names and folders it has checked and made. Everything the change
// did is flushed before the journal goes, so a power cut cannot leave the journal's removal
// without the change.
void ApplyJournal(const std::string& folder, const TJournal& journal, bool checked);

// True when a stopped run left a journal, a staging folder or a temporary index in folder.
bool HasLeftovers(const std::string& folder);

// Completes a commit whose journal is in folder, then removes staging folders and temporary
// index files left by stopped runs. A journal whose staged index is lost (and was not put in
// place) cannot be completed: its change is undone instead, deleting nothing. Every step may
// be stopped and run again. The caller holds the exclusive lock. True when anything was found.
bool RecoverProject(const std::string& folder);

} // namespace korvane
