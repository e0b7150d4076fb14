/*
 * Builds verify hooks that create the progress line once Start reports the totals, feed it per
 * entry, and poll StopSignal. EntryDone and Tick need Start to have run first.
 */
#include "cli/VerifyProgress.h"

#include "cli/StopSignals.h"

namespace korvane::cli {

TVerifyHooks VerifyProgressHooks(std::unique_ptr<TProgressLine>& line, TConsole& console,
                                 bool quiet) {
    TVerifyHooks hooks;
    hooks.Start = [&line, &console, quiet](int64_t entries, int64_t bytes) {
        line = std::make_unique<TProgressLine>(console.Err, console.ErrIsTerminal && !quiet,
                                               entries, bytes);
    };
    hooks.EntryDone = [&line](int64_t bytes) {
        line->AddBytes(bytes);
        line->FileDone();
    };
    hooks.Tick = [&line] { line->Draw(); };
    hooks.Stop = [] { return StopSignal() != 0; };
    return hooks;
}

} // namespace korvane::cli
