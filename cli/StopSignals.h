#pragma once

namespace korvane::cli {

// SIGINT and SIGTERM stop a command cleanly: the first one is noted, the work stops taking
// files and the command returns 128 + the signal's number without committing; a second one
// ends the process at once (the next command cleans up after it).
void InstallStopSignals();
// The signal that asked the command to stop, or 0.
int StopSignal();
// Used by tests to forget a noted signal.
void ResetStopSignal();

} // namespace korvane::cli
