/*
 * Reads and writes what the window keeps between runs (its frame, its column widths and its recent
 * project list) and the Publish dialog's last choice for each project, as values under one
 * settings key through the Reg read and write helpers. Read gathers every window value at once,
 * while each Write method saves one part, so a caller writes only what changed. A Publish choice
 * lives in a subkey named by the CRC-32 of the project folder. The folder itself is stored there
 * too, so a read can reject a subkey that another folder's CRC landed on. Missing or malformed
 * values read as the defaults.
 */
#include "dialogs/settings/WindowSettings.h"

#include "dialogs/settings/Registry.h"
#include "model/Crc32.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace korvane {

namespace {

const std::string kKey = "Software\\Orrindale\\Korvane\\";
const std::string kGeometry = kKey + "WindowGeometry";
const std::string kColumnWidths = kKey + "ColumnWidths";

// A key per project folder; the folder is kept in it, so that two folders of one CRC-32 do
// not share a destination.
std::string PublishKey(const std::string& projectDir) {
    char hex[9];
    // The CRC covers the folder's bytes exactly as given, so two spellings of one folder (a
    // different case, a missing trailing slash) get different subkeys.
    const uint32_t crc = Crc32Final(
        Crc32Update(0xFFFFFFFFu, projectDir.data(), static_cast<int64_t>(projectDir.size())));
    // "%08X" always gives eight uppercase hex digits with leading zeros: 0x1A2B becomes
    // "00001A2B". hex holds those eight digits and the terminator.
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(crc));
    return kKey + "Publish\\" + hex + "\\";
}

std::string RecentValue(size_t index) {
    // Slots are numbered from 1, so index 0 is the value "RecentProject1".
    return kKey + "RecentProject" + std::to_string(index + 1);
}

// "200,100,60"; anything malformed reads as nothing saved.
std::vector<int> ParseWidths(const std::string& text) {
    std::vector<int> widths;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        int width = 0;
        // from_chars takes no spaces or '+'. In "200, 100" it fails on the space after the comma,
        // and the whole list reads as nothing.
        const auto [next, ec] = std::from_chars(p, end, width);
        // Every width must be 1 to 100000. Zero, a negative number or anything larger discards the
        // whole list, not just that width.
        if (ec != std::errc() || width <= 0 || width > 100000)
            return {};
        widths.push_back(width);
        p = next;
        // Only a comma may follow a number: "200;100" returns nothing. Empty text skips the loop
        // and gives an empty list.
        if (p < end && *p++ != ',')
            return {};
    }
    return widths;
}

} // namespace

TWindowSettings TWindowSettings::Read() {
    TWindowSettings settings;
    uint32_t count = 0;
    // Geometry is cleared when the read fails, so a failed read leaves no partial bytes behind.
    if (!RegReadValue(HKEY_CURRENT_USER, kGeometry, REG_BINARY, settings.Geometry, count))
        settings.Geometry.clear();
    std::string widths;
    if (RegReadString(HKEY_CURRENT_USER, kColumnWidths, widths))
        settings.ColumnWidths = ParseWidths(widths);
    for (size_t i = 0; i < RecentProjectCount; ++i) {
        std::string folder;
        // Empty slots are skipped, so the empty strings that WriteRecentProjects stores in unused
        // slots read back as absent. The order of the rest is kept.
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
    // The numbers are joined with bare commas, the form ParseWidths accepts: {200,100,60} becomes
    // "200,100,60". An empty list writes an empty string, which reads back as no widths.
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
    // erase drops every equal entry by exact byte comparison, then folder goes to the front:
    // adding A to [B,A,C] gives [A,B,C]. With five entries, a new folder pushes out the last one.
    std::erase(RecentProjects, folder);
    RecentProjects.insert(RecentProjects.begin(), folder);
    if (RecentProjects.size() > RecentProjectCount)
        RecentProjects.resize(RecentProjectCount);
}

TPublishChoice TPublishChoice::Read(const std::string& projectDir) {
    const std::string key = PublishKey(projectDir);
    TPublishChoice choice;
    std::string folder, layout;
    // The stored Project must equal projectDir byte for byte, and Dest must be present. Otherwise
    // the default choice comes back: an empty Dest and Layout 0.
    if (!RegReadString(HKEY_CURRENT_USER, key + "Project", folder) || folder != projectDir ||
        !RegReadString(HKEY_CURRENT_USER, key + "Dest", choice.Dest))
        return {};
    int value = 0;
    // Layout stays 0 when it is missing, not a number, or outside 0 to 2. from_chars stops at the
    // first non-digit, so "2x" still reads as 2.
    if (RegReadString(HKEY_CURRENT_USER, key + "Layout", layout) &&
        std::from_chars(layout.data(), layout.data() + layout.size(), value).ec == std::errc() &&
        value >= 0 && value <= 2)
        choice.Layout = value;
    return choice;
}

void TPublishChoice::Write(const std::string& projectDir) const {
    const std::string key = PublishKey(projectDir);
    RegWriteString(HKEY_CURRENT_USER, key + "Project", projectDir);
    RegWriteString(HKEY_CURRENT_USER, key + "Dest", Dest);
    RegWriteString(HKEY_CURRENT_USER, key + "Layout", std::to_string(Layout));
}

} // namespace korvane
