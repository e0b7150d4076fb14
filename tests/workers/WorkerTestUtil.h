// Progress recording for the worker tests; files and archives come from common/TestFiles.h.
#pragma once

#include "common/TestFiles.h"
#include "workers/Thread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::test {

// One progress call. The defaulted equality lets a test compare whole lists of reports.
struct Report {
    std::string FileName;
    int64_t Position;
    int64_t Total;
    bool operator==(const Report&) const = default;
};

// gtest finds this by argument lookup, so a failed comparison prints each report as (name,
// position, total).
inline void PrintTo(const Report& r, std::ostream* os) {
    *os << "(" << r.FileName << ", " << r.Position << ", " << r.Total << ")";
}

// Collects reports; answers Answer to each.
class Recorder {
public:
    explicit Recorder(bool answer = true) : FAnswer(answer) {}
    // The callback captures this, so the recorder must outlive any worker still reporting. The
    // mutex serializes reports from several threads.
    TFileProgressEvent Event() {
        return [this](const std::string& f, int64_t p, int64_t t) {
            std::lock_guard lock(FMutex);
            FReports.push_back({f, p, t});
            return FAnswer;
        };
    }
    std::vector<Report> Reports() const {
        std::lock_guard lock(FMutex);
        return FReports;
    }

private:
    mutable std::mutex FMutex;
    std::vector<Report> FReports;
    bool FAnswer;
};

} // namespace korvane::test
