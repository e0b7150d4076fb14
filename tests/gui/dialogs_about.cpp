/*
 * Tests the About box: its labels, its fixed-size window flags, where the version line sits, and
 * that clicking the address hands it to the desktop only when it is a web address.
 * QDesktopServices handlers for six schemes point at a UrlRecorder for the whole run, so nothing
 * is really opened and every hand-off is recorded. init empties the record before each test.
 */
#include "dialogs/About.h"
#include "model/ProgramVersion.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

using namespace korvane;

// Stands in for the desktop's handlers: records what would have been opened.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the desktop, in order; cleared before each test.
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& url) { Opened.append(url); }
};

class AboutTest : public QObject {
    Q_OBJECT

    UrlRecorder FRecorder;
    // Non-web schemes are registered too, so an address handed on with one of them is recorded and
    // fails the comparison instead of going unseen.
    const QStringList FSchemes = {"http", "https", "file", "ftp", "javascript", "mailto"};

private slots:
    void initTestCase() {
        for (const auto& scheme : FSchemes)
            QDesktopServices::setUrlHandler(scheme, &FRecorder, "open");
    }
    // Unregisters the handlers so the recorder, a member that dies with the test object, is not
    // left as the desktop's handler.
    void cleanupTestCase() {
        for (const auto& scheme : FSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    void init() { FRecorder.Opened.clear(); }

    void clickOnTheAddressOpensItAndOkCloses() {
        auto* box = new TAboutBox(nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("About"));
        QCOMPARE(box->ProductName->text(), QStringLiteral("Korvane for Vessmoor"));
        QCOMPARE(box->Copyright->text(), QStringLiteral(KORVANE_ABOUT_URL));
        QCOMPARE(box->Copyright->cursor().shape(), Qt::PointingHandCursor);
        // Fixed size: no minimise (it would hide the program with it), no maximise.
        QVERIFY(box->windowFlags() & Qt::CustomizeWindowHint);
        QVERIFY(
            !(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(box->Copyright->font().underline());
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTest::mouseClick(box->Copyright, Qt::LeftButton);
        QCOMPARE(FRecorder.Opened, QList<QUrl>{QUrl(QStringLiteral(KORVANE_ABOUT_URL))});
        // Clicking the address opens it but does not close the dialog; only OK does, and it gives
        // Accepted.
        QVERIFY(box->isVisible()); // the box stays open

        auto* ok = box->findChild<QPushButton*>(QStringLiteral("OKButton"));
        QVERIFY(ok && ok->isDefault());
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!box->isVisible());
        QCOMPARE(box->result(), int(QDialog::Accepted));
        delete box;
    }

    // The version sits on the product name's line inside the panel, clear of the name.
    void showsTheVersion() {
        auto* box = new TAboutBox(nullptr);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const std::string_view version = ProgramVersion();
        QCOMPARE(box->Version->text(),
                 QStringLiteral("Version ") + QString::fromUtf8(version.data(), version.size()));
        auto* panel = box->findChild<QWidget*>(QStringLiteral("Panel1"));
        QVERIFY(panel && box->Version->parentWidget() == panel);
        // Keeps only the right-hand part of the label that is as wide as its text: a 300-wide
        // label whose text needs 120 gives a rectangle from x 180 to 300, which is then mapped
        // into the panel's coordinates.
        const QRect text = box->Version->rect().adjusted(
            box->Version->width() - box->Version->sizeHint().width(), 0, 0, 0);
        const QRect shown(box->Version->mapTo(panel, text.topLeft()), text.size());
        QVERIFY2(panel->contentsRect().contains(shown), "version text inside the panel");
        // The product name's rectangle is its position with its preferred size, not its full
        // widget width.
        const QRect name(box->ProductName->pos(), box->ProductName->sizeHint());
        QVERIFY2(!shown.intersects(name), "version text clear of the product name");
        delete box;
    }

    // The address is a build setting; anything but a web address is not handed on.
    void opensOnlyWebAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://www.orrindale.example/korvane" << true;
        QTest::newRow("http, upper-case scheme") << "HTTP://orrindale.example/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://orrindale.example/" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("mailto") << "mailto:korvane@orrindale.example" << false;
        QTest::newRow("bare path") << "/usr/bin/xterm" << false;
        QTest::newRow("empty") << "" << false;
    }
    void opensOnlyWebAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        auto* box = new TAboutBox(nullptr);
        box->Copyright->setText(address);
        // Called directly so the test does not depend on a mouse click reaching the label; the
        // count stays 0 when the address is not handed on.
        box->CopyrightClick();
        QCOMPARE(FRecorder.Opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(FRecorder.Opened.front(), QUrl(address));
        delete box;
    }
};

QTEST_MAIN(AboutTest)
#include "dialogs_about.moc"
