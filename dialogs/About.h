#pragma once

#include <QDialog>

class QLabel;

namespace korvane {

// Product name, version and the maker's address, which opens with the desktop's default handler.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner);

    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;

    void OKButtonClick();
    void CopyrightClick();
};

} // namespace korvane
