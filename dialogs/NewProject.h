#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

namespace korvane {

// Asks for the input and output folders of a new project; OK only when both exist.
class TNewProjectForm : public QDialog {
    Q_OBJECT
public:
    TNewProjectForm(QWidget* owner, std::string inputFolder, std::string outputFolder);

    std::string InputFolder;
    std::string OutputFolder;
    QLineEdit* EditInputDir = nullptr;
    QLineEdit* EditOutputDir = nullptr;

    void BrowseInputDirClick();
    void BrowseOutputDirClick();
    void OKClick();
    void CancelClick();

private:
    // Runs the picker; a chosen existing folder goes, with a trailing '/', to folder and edit.
    void BrowseInto(const char* title, bool allowNewFolder, std::string& folder, QLineEdit* edit);
};

} // namespace korvane
