#pragma once

#include <string>

namespace korvane {

// A file or folder left out of a project, and why: by the scan (a folder or file that cannot
// be read, a path that cannot be followed, a name the index or the client cannot hold, a key
// that another file already holds in other letter case, a mask) or by a build that failed.
struct TLeftOut {
    std::string Path; // full path
    std::string Reason;
};

} // namespace korvane
