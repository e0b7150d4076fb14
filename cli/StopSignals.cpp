/*
 * Notes the first SIGINT or SIGTERM in a lock-free atomic that commands poll through StopSignal. A
 * second signal finds the slot taken and ends the process at once with 128 + its number.
 */
#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace korvane::cli {

namespace {

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    if (!gStopSignal.compare_exchange_strong(none, signal))
        ::_exit(128 + signal); // the second one: no clean-up, the next command does it
}

} // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() {
    return gStopSignal.load();
}

void ResetStopSignal() {
    gStopSignal.store(0);
}

} // namespace korvane::cli
