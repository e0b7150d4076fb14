#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korvane {

// The event that carries a new bar position to the window's thread.
inline constexpr QEvent::Type WM_FILEPROGRESS = QEvent::Type(QEvent::User + 333);

// The small window that shows a long job: one line of text and a bar. OnFileProgress is
// called on the worker thread; the bar moves only on the window's thread.
class TProgressBox : public QDialog {
    Q_OBJECT
public:
    // owner: the window whose command runs; the box stays above it and takes its cursor.
    explicit TProgressBox(QWidget* owner);
    ~TProgressBox() override;

    QLabel* Info = nullptr;
    QProgressBar* ProgressBar = nullptr;
    std::string Folder; // not empty: step mode (folder scans)
    bool Busy = false;  // while true the window refuses to close

    bool OnFileProgress(const std::string& fileName, int64_t position, int64_t total);

    // Closes the window; it deletes itself once closed. Refused while Busy.
    bool CloseBox();

    // Replaces the Info text; callers go through this so that watchers see every step.
    void SetInfo(const QString& text);

    // Batch mode, for builds of many files at once: a second line with the files in
    // progress and a Cancel button; the bar shows the bytes of the whole batch.
    QLabel* Files = nullptr;
    QPushButton* CancelButton = nullptr;
    void ShowBatch();
    // "812 of 3,000 files done, 1.2 GB of 4.8 GB", the names in progress, the bar; main thread.
    void SetBatchProgress(int64_t filesDone, int64_t files, int64_t bytesDone, int64_t bytes,
                          const QStringList& current);
    // A new stage of the job (a check, then a copy) counts its own time left.
    void RestartClock() { FBatchClock.restart(); }
    // The Cancel button or Esc in batch mode; emits Cancelled once.
    void CancelClick();
    bool CancelRequested() const { return FCancelled; }

    static QString BatchText(int64_t filesDone, int64_t files, int64_t bytesDone, int64_t bytes);
    // "About 3 minutes left" from the bytes done in the time so far; empty while too little
    // is known (under two seconds, or nothing done).
    static QString TimeLeftText(int64_t bytesDone, int64_t bytes, int64_t elapsedMs);
    QLabel* TimeLeft = nullptr; // batch mode, beside Cancel

signals:
    void InfoChanged(const QString& text);
    void Cancelled();

public:
    // Bar positions of the two modes: position / total of maximum, ties to even, clamped
    // to 0..maximum (0 when total <= 0); one step on from current, back to 0 past maximum.
    static int FractionPosition(int64_t position, int64_t total, int maximum);
    static int StepPosition(int current, int maximum);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;
    bool event(QEvent* event) override;

private:
    void SetPosition(int position);  // the WM_FILEPROGRESS handler
    void SendPosition(int position); // from a worker: returns once the bar has moved
    void PostPosition(int position); // from a worker: returns at once
    std::atomic<int> FPosition{0};   // copy of the bar's position for the worker thread
    int FMaximum = 480;
    QPointer<QWidget> FMainWindow;
    bool FBatch = false;
    QElapsedTimer FBatchClock;
    bool FCancelled = false;
};

} // namespace korvane
