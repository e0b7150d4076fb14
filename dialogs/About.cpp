#include "dialogs/About.h"

#include "dialogs/DialogFrame.h"
#include "model/ProgramVersion.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#ifndef KORVANE_ABOUT_URL
// Used only when the build does not define its own address.
#define KORVANE_ABOUT_URL "https://www.orrindale.example/korvane"
#endif

namespace korvane {

namespace {

class ClickFilter : public QObject {
public:
    ClickFilter(QObject* owner, TAboutBox* box) : QObject(owner), FBox(box) {}

protected:
    // Only a left-button release is consumed; every other event, the press included, goes on to
    // the label as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            FBox->CopyrightClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TAboutBox* FBox;
};

} // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("About"));
    UseDialogFont(this);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    panel->setGeometry(8, 8, 281, 73);

    ProductName = new QLabel(QStringLiteral("Korvane for Vessmoor"), panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->move(16, 18);

    // On the product name's line, right-aligned, so the other controls keep their places.
    const std::string_view version = ProgramVersion();
    Version = new QLabel(QStringLiteral("Version %1")
                             .arg(QString::fromUtf8(version.data(), qsizetype(version.size()))),
                         panel);
    Version->setObjectName(QStringLiteral("Version"));
    // Plain text, so the build-supplied version and address are shown literally and never read as
    // markup.
    Version->setTextFormat(Qt::PlainText);
    Version->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Version->setGeometry(144, 18, 121, 16);

    Copyright = new QLabel(QStringLiteral(KORVANE_ABOUT_URL), panel);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Copyright->setTextFormat(Qt::PlainText);
    Copyright->move(16, 37);
    QFont linkFont = Copyright->font();
    linkFont.setUnderline(true);
    Copyright->setFont(linkFont);
    QPalette linkPalette = Copyright->palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    Copyright->setPalette(linkPalette);
    Copyright->setCursor(Qt::PointingHandCursor);
    // The filter is parented to the label, so it is deleted with it.
    Copyright->installEventFilter(new ClickFilter(Copyright, this));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setGeometry(115, 87, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

    setFixedSize(298, 123);
    UseFixedDialogFlags(this);
}

void TAboutBox::OKButtonClick() {
    done(QDialog::Accepted);
}

// The address is a build setting; only a web address is handed to the desktop.
void TAboutBox::CopyrightClick() {
    // StrictMode rejects loosely formed text instead of repairing it, and the scheme test keeps
    // anything but a web address, such as a file path, from the desktop.
    const QUrl url(Copyright->text(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        QDesktopServices::openUrl(url);
}

} // namespace korvane
