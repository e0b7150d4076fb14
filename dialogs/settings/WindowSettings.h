#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// What the desktop window keeps between runs beside the three options: its frame, its column
// widths and the last projects opened. Values of their own in the same key, so no existing
// value changes meaning; failures are silent like every other setting.
struct TWindowSettings {
    std::vector<uint8_t> Geometry;           // the toolkit's own encoding; empty when never saved
    std::vector<int> ColumnWidths;           // empty when never saved
    std::vector<std::string> RecentProjects; // newest first, at most RecentProjectCount

    static constexpr size_t RecentProjectCount = 5;

    static TWindowSettings Read();
    void WriteGeometry() const;
    void WriteColumnWidths() const;
    void WriteRecentProjects() const;

    // Puts folder first, dropping an equal earlier one and the oldest beyond the count.
    void AddRecentProject(const std::string& folder);
};

// The Publish dialog's last destination and layout (its list's index) for one project.
struct TPublishChoice {
    std::string Dest; // empty when never published from this project
    int Layout = 0;

    static TPublishChoice Read(const std::string& projectDir);
    void Write(const std::string& projectDir) const;
};

} // namespace korvane
