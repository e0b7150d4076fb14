#pragma once

#include "cli/Commands.h"
#include "cli/ProgressLine.h"
#include "workers/VerifyProject.h"

#include <memory>

namespace korvane::cli {

// The hooks of a verify, of a project or over HTTP: a progress line on standard error (made
// in line once the check knows its size), and a stop on SIGINT or SIGTERM.
TVerifyHooks VerifyProgressHooks(std::unique_ptr<TProgressLine>& line, TConsole& console,
                                 bool quiet);

} // namespace korvane::cli
