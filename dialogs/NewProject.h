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
};

} // namespace korvane
