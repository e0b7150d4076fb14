#include "model/ProgramVersion.h"

#include "model/Version.h"

namespace korvane {

std::string_view ProgramVersion() {
    return KORVANE_VERSION;
}

std::string VersionLine(std::string_view program) {
    std::string line{program};
    line += ' ';
    line += ProgramVersion();
    return line;
}

bool AsksForVersion(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == "--version")
            return true;
    }
    return false;
}

} // namespace korvane
