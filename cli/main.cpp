#include "cli/CliMain.h"
#include "cli/StopSignals.h"

#include <clocale>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    // Sizes, ratios and the order of entries follow the user's locale, as in the window.
    std::setlocale(LC_ALL, "");
    std::ios::sync_with_stdio(false);
    korvane::cli::InstallStopSignals();
    return korvane::cli::RunCli(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
