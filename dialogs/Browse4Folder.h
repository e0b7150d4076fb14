#pragma once

#include <QObject>
#include <QWidget>
#include <functional>
#include <string>

namespace korvane {

// Folder picker: title, starting folder, options; SelectedFolder is empty on cancel and ends
// with '/' otherwise (a Script's answer is passed on as it is).
class TBrowse4Folder {
public:
    enum Option { ShowEditBox = 1, UseNewDialogStyle = 2, HideNewFolderButton = 4 };

    explicit TBrowse4Folder(QWidget* owner) : FOwner(owner) {}

    std::string Title;
    bool ShowTitle = false;
    std::string InitialDir;
    int Options = ShowEditBox | UseNewDialogStyle;

    bool Execute(); // true also on cancel, as the program expects
    const std::string& SelectedFolder() const { return FSelected; }

    // Test seam: when set, Execute asks it instead of showing a dialog; it answers with the
    // folder to return (empty for cancel).
    static std::function<std::string(const TBrowse4Folder&)> Script;

private:
    QWidget* FOwner;
    std::string FSelected;
};

// String table texts of the four picker uses.
inline constexpr const char* SSelectOriginalFolder = "Select folder with original files"; // 65266
inline constexpr const char* SSelectOutputFolder = "Select folder for output files";      // 65267
inline constexpr const char* SSelectAddFolder = "Select folder with files to add";        // 65268
inline constexpr const char* SSelectProjectFolder = "Select folder with project files";   // 65269

} // namespace korvane
