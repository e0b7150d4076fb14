#include "dialogs/settings/WindowSettings.h"

#include "dialogs/settings/Registry.h"

#include <algorithm>
#include <charconv>

namespace korvane {

namespace {

const std::string kKey = "Software\\Orrindale\\Korvane\\";
const std::string kGeometry = kKey + "WindowGeometry";
const std::string kColumnWidths = kKey + "ColumnWidths";

std::string RecentValue(size_t index) {
    return kKey + "RecentProject" + std::to_string(index + 1);
}

// "200,100,60"; anything malformed reads as nothing saved.
std::vector<int> ParseWidths(const std::string& text) {
    std::vector<int> widths;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        int width = 0;
        const auto [next, ec] = std::from_chars(p, end, width);
        if (ec != std::errc() || width <= 0 || width > 100000)
            return {};
        widths.push_back(width);
        p = next;
        if (p < end && *p++ != ',')
            return {};
    }
    return widths;
}

} // namespace

TWindowSettings TWindowSettings::Read() {
    TWindowSettings settings;
    uint32_t count = 0;
    if (!RegReadValue(HKEY_CURRENT_USER, kGeometry, REG_BINARY, settings.Geometry, count))
        settings.Geometry.clear();
    std::string widths;
    if (RegReadString(HKEY_CURRENT_USER, kColumnWidths, widths))
        settings.ColumnWidths = ParseWidths(widths);
    for (size_t i = 0; i < RecentProjectCount; ++i) {
        std::string folder;
        if (RegReadString(HKEY_CURRENT_USER, RecentValue(i), folder) && !folder.empty())
            settings.RecentProjects.push_back(folder);
    }
    return settings;
}

void TWindowSettings::WriteGeometry() const {
    RegWriteValue(HKEY_CURRENT_USER, kGeometry, REG_BINARY, Geometry.data(),
                  static_cast<uint32_t>(Geometry.size()));
}

void TWindowSettings::WriteColumnWidths() const {
    std::string text;
    for (const int width : ColumnWidths)
        text += (text.empty() ? "" : ",") + std::to_string(width);
    RegWriteString(HKEY_CURRENT_USER, kColumnWidths, text);
}

void TWindowSettings::WriteRecentProjects() const {
    // Every slot is written, so a shorter list leaves no stale folder behind.
    for (size_t i = 0; i < RecentProjectCount; ++i)
        RegWriteString(HKEY_CURRENT_USER, RecentValue(i),
                       i < RecentProjects.size() ? RecentProjects[i] : std::string());
}

void TWindowSettings::AddRecentProject(const std::string& folder) {
    std::erase(RecentProjects, folder);
    RecentProjects.insert(RecentProjects.begin(), folder);
    if (RecentProjects.size() > RecentProjectCount)
        RecentProjects.resize(RecentProjectCount);
}

} // namespace korvane
