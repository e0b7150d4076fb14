#include "dialogs/Progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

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
    // Esc goes the same way as the close box.
    if (!Busy)
        close();
}

void TProgressBox::showEvent(QShowEvent* event) {
    if (FMainWindow) {
        const QRect owner = FMainWindow->frameGeometry();
        move(owner.center() - rect().center());
    }
    QDialog::showEvent(event);
}

} // namespace korvane
