#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;

namespace korvane {

// The small window that shows a long job: one line of text and a bar. OnFileProgress is
// called on the worker thread; the bar moves only on the window's thread.
class TProgressBox : public QDialog {
    Q_OBJECT
public:
    explicit TProgressBox(QWidget* mainWindow);

    QLabel* Info = nullptr;
    QProgressBar* ProgressBar = nullptr;
    std::string Folder; // not empty: step mode (folder scans)
    bool Busy = false;  // while true the window refuses to close

    bool OnFileProgress(const std::string& fileName, int64_t position, int64_t total);

    // Closes the window; it deletes itself once closed. Refused while Busy.
    bool CloseBox();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void SetPosition(int position); // the WM_FILEPROGRESS handler
    std::atomic<int> FPosition{0};  // copy of the bar's position for the worker thread
    int FMaximum = 480;
};

} // namespace korvane
