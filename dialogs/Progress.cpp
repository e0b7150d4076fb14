#include "dialogs/Progress.h"

#include "model/ListRows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

// Qt's event queue is not built for the thread checker, so it cannot see that posting an
// event orders the worker's writes before the window's reads. Tell it.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define KORVANE_HANDOFF_RELEASE(p) __tsan_release(p)
#define KORVANE_HANDOFF_ACQUIRE(p) __tsan_acquire(p)
#else
#define KORVANE_HANDOFF_RELEASE(p) ((void)(p))
#define KORVANE_HANDOFF_ACQUIRE(p) ((void)(p))
#endif

namespace korvane {

TProgressBox::TProgressBox(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FMainWindow(mainWindow) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(500, 64);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setGeometry(0, 0, 500, 64);

    Info = new QLabel(panel);
    Info->setGeometry(10, 3, 480, 16);
    ProgressBar = new QProgressBar(panel);
    ProgressBar->setGeometry(10, 22, 480, 23);
    ProgressBar->setTextVisible(false);

    // One unit of position per pixel of bar.
    FMaximum = ProgressBar->width();
    ProgressBar->setRange(0, FMaximum);
    ProgressBar->setValue(0);
    if (FMainWindow)
        FMainWindow->setCursor(Qt::WaitCursor);
    Info->setText(QStringLiteral("Processing..."));
}

TProgressBox::~TProgressBox() {
    // Qt hands a window's cursor down to every child control, so a cursor left behind
    // would cover the whole window after the job.
    if (FMainWindow)
        FMainWindow->unsetCursor();
}

int TProgressBox::FractionPosition(int64_t position, int64_t total, int maximum) {
    if (total <= 0)
        return 0;
    const long double exact = static_cast<long double>(position) / static_cast<long double>(total) *
                              static_cast<long double>(maximum);
    const int savedMode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const long double rounded = std::nearbyint(exact);
    std::fesetround(savedMode);
    if (rounded > maximum)
        return maximum;
    if (rounded < 0)
        return 0;
    return static_cast<int>(rounded);
}

int TProgressBox::StepPosition(int current, int maximum) {
    const int next = current + 1;
    return next > maximum ? 0 : next;
}

bool TProgressBox::OnFileProgress(const std::string&, int64_t position, int64_t total) {
    const int current = FPosition.load(std::memory_order_acquire);
    const int p = Folder.empty() ? FractionPosition(position, total, FMaximum)
                                 : StepPosition(current, FMaximum);

    if (position == 0 || total == 0 || position == total) {
        // First and last report of a file: the worker waits until the bar has moved.
        if (QThread::currentThread() == thread())
            SetPosition(p);
        else
            SendPosition(p);
    } else if (p != current) {
        PostPosition(p);
    }
    return true;
}

namespace {

// A worker waiting for its report to reach the bar.
struct Handoff {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Delivered = false;
};

// WM_FILEPROGRESS: the new bar position. A sent one releases its worker when the event is
// gone, handled or dropped with a window that closed first, so no worker waits forever.
class TFileProgressEvent final : public QEvent {
public:
    TFileProgressEvent(int position, std::shared_ptr<Handoff> handoff)
        : QEvent(WM_FILEPROGRESS), Position(position), FHandoff(std::move(handoff)) {}
    ~TFileProgressEvent() override {
        KORVANE_HANDOFF_ACQUIRE(this); // also when dropped unhandled
        if (!FHandoff)
            return;
        {
            std::lock_guard lock(FHandoff->Mutex);
            FHandoff->Delivered = true;
        }
        FHandoff->Done.notify_one();
    }
    const int Position;

private:
    std::shared_ptr<Handoff> FHandoff;
};

} // namespace

void TProgressBox::PostPosition(int position) {
    auto* event = new TFileProgressEvent(position, nullptr);
    KORVANE_HANDOFF_RELEASE(event);
    QCoreApplication::postEvent(this, event);
}

// Standard primitives rather than a blocking queued call, so that the thread checker sees
// every hand-over between the worker and the window.
void TProgressBox::SendPosition(int position) {
    auto handoff = std::make_shared<Handoff>();
    auto* event = new TFileProgressEvent(position, handoff);
    KORVANE_HANDOFF_RELEASE(event);
    QCoreApplication::postEvent(this, event);
    std::unique_lock lock(handoff->Mutex);
    handoff->Done.wait(lock, [&] { return handoff->Delivered; });
}

bool TProgressBox::event(QEvent* event) {
    KORVANE_HANDOFF_ACQUIRE(event);
    if (event->type() == WM_FILEPROGRESS) {
        SetPosition(static_cast<TFileProgressEvent*>(event)->Position);
        return true;
    }
    return QDialog::event(event);
}

void TProgressBox::SetPosition(int position) {
    ProgressBar->setValue(position);
    FPosition.store(position, std::memory_order_release);
}

bool TProgressBox::CloseBox() {
    return close();
}

void TProgressBox::SetInfo(const QString& text) {
    Info->setText(text);
    emit InfoChanged(text);
}

void TProgressBox::closeEvent(QCloseEvent* event) {
    if (Busy)
        event->ignore();
    else
        event->accept();
}

void TProgressBox::reject() {
    // Esc goes the same way as the close box; in a batch it is Cancel.
    if (FBatch && Busy)
        CancelClick();
    else if (!Busy)
        close();
}

void TProgressBox::ShowBatch() {
    FBatch = true;
    setFixedSize(500, 104);
    if (QWidget* panel = Info->parentWidget())
        panel->setGeometry(0, 0, 500, 104);
    Files = new QLabel(Info->parentWidget());
    Files->setObjectName(QStringLiteral("Files"));
    Files->setGeometry(10, 48, 480, 16);
    Files->show();
    TimeLeft = new QLabel(Info->parentWidget());
    TimeLeft->setObjectName(QStringLiteral("TimeLeft"));
    TimeLeft->setGeometry(10, 74, 395, 16);
    TimeLeft->show();
    FBatchClock.start();
    CancelButton = new QPushButton(QStringLiteral("Cancel"), Info->parentWidget());
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(415, 70, 75, 25);
    CancelButton->show();
    connect(CancelButton, &QPushButton::clicked, this, &TProgressBox::CancelClick);
}

void TProgressBox::CancelClick() {
    if (FCancelled)
        return;
    FCancelled = true;
    if (CancelButton)
        CancelButton->setEnabled(false);
    SetInfo(QStringLiteral("Cancelling ..."));
    emit Cancelled();
}

QString TProgressBox::BatchText(int64_t filesDone, int64_t files, int64_t bytesDone,
                                int64_t bytes) {
    // Files finished, not started: the last large file is still at work until it is done.
    const int64_t shown = std::clamp<int64_t>(filesDone, 0, std::max<int64_t>(files, 0));
    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    return QStringLiteral("%1 of %2 files done, %3 of %4")
        .arg(text(FormatGroupedCount(shown)), text(FormatGroupedCount(files)),
             text(FormatFileSize(bytesDone)), text(FormatFileSize(bytes)));
}

QString TProgressBox::TimeLeftText(int64_t bytesDone, int64_t bytes, int64_t elapsedMs) {
    if (bytesDone <= 0 || bytes <= bytesDone || elapsedMs < 2000)
        return {};
    const long double seconds = static_cast<long double>(elapsedMs) / 1000.0L *
                                static_cast<long double>(bytes - bytesDone) /
                                static_cast<long double>(bytesDone);
    const auto whole = [](long double value) { return static_cast<qlonglong>(value + 0.5L); };
    if (seconds < 10)
        return QStringLiteral("A few seconds left");
    if (seconds < 60) // in fives: a count that jumps by one each tick is no help
        return QStringLiteral("About %1 seconds left").arg(whole(seconds / 5) * 5);
    if (seconds < 90 * 60) {
        const qlonglong minutes = whole(seconds / 60);
        return minutes == 1 ? QStringLiteral("About 1 minute left")
                            : QStringLiteral("About %1 minutes left").arg(minutes);
    }
    const qlonglong hours = whole(seconds / 3600);
    return hours == 1 ? QStringLiteral("About 1 hour left")
                      : QStringLiteral("About %1 hours left").arg(hours);
}

void TProgressBox::SetBatchProgress(int64_t filesDone, int64_t files, int64_t bytesDone,
                                    int64_t bytes, const QStringList& current) {
    if (const QString text = BatchText(filesDone, files, bytesDone, bytes);
        !FCancelled && text != Info->text())
        SetInfo(text);
    if (Files)
        Files->setText(current.join(QStringLiteral(", ")));
    if (TimeLeft)
        TimeLeft->setText(FCancelled ? QString()
                                     : TimeLeftText(bytesDone, bytes, FBatchClock.elapsed()));
    // Nothing to compress at all (empty files only) counts by files.
    SetPosition(bytes > 0 ? FractionPosition(bytesDone, bytes, FMaximum)
                          : FractionPosition(filesDone, files, FMaximum));
}

void TProgressBox::showEvent(QShowEvent* event) {
    if (FMainWindow) {
        const QRect owner = FMainWindow->frameGeometry();
        move(owner.center() - rect().center());
    }
    QDialog::showEvent(event);
}

} // namespace korvane
