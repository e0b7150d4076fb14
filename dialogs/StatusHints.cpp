#include "dialogs/StatusHints.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace korvane {

namespace {

class StatusHintFilter : public QObject {
public:
    StatusHintFilter(QObject* owner, QStatusBar* bar) : QObject(owner), FBar(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::StatusTip && FBar) {
            FBar->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QStatusBar* FBar;
};

class EscapeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

HintParts SplitHint(std::string_view hint) {
    const auto bar = hint.find('|');
    if (bar == std::string_view::npos) {
        const QString both = QString::fromUtf8(hint.data(), static_cast<qsizetype>(hint.size()));
        return {both, both};
    }
    const auto shortPart = hint.substr(0, bar);
    const auto longPart = hint.substr(bar + 1);
    return {QString::fromUtf8(shortPart.data(), static_cast<qsizetype>(shortPart.size())),
            QString::fromUtf8(longPart.data(), static_cast<qsizetype>(longPart.size()))};
}

void SetHint(QWidget* widget, std::string_view hint) {
    const HintParts parts = SplitHint(hint);
    widget->setToolTip(parts.Short);
    widget->setStatusTip(parts.Long);
}

void SetHint(QAction* action, std::string_view hint) {
    const HintParts parts = SplitHint(hint);
    action->setToolTip(parts.Short);
    action->setStatusTip(parts.Long);
}

void ShowHintsIn(QWidget* window, QStatusBar* bar) {
    bar->setSizeGripEnabled(false);
    window->installEventFilter(new StatusHintFilter(window, bar));
}

void UseDialogFont(QWidget* window) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    window->setFont(font);
}

void NoDefaultKeys(QDialog* dialog) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    dialog->installEventFilter(new EscapeFilter(dialog));
}

DialogFrame BuildDialogFrame(QDialog* dialog, int buttonBoxWidth, const char* okName,
                             const char* okHint, const char* cancelName) {
    DialogFrame frame{};
    frame.GroupBox = new QGroupBox(dialog);
    frame.GroupBox->setObjectName(QStringLiteral("GroupBox"));

    auto* buttonBox = new QGroupBox(dialog);
    buttonBox->setObjectName(QStringLiteral("ButtonBox"));
    buttonBox->setFixedWidth(buttonBoxWidth);
    frame.Ok = new QPushButton(QStringLiteral("OK"), buttonBox);
    frame.Ok->setObjectName(QString::fromUtf8(okName));
    SetHint(frame.Ok, okHint);
    frame.Cancel = new QPushButton(QStringLiteral("Cancel"), buttonBox);
    frame.Cancel->setObjectName(QString::fromUtf8(cancelName));
    SetHint(frame.Cancel, "Cancel|Close this dialog");
    auto* buttonLayout = new QVBoxLayout(buttonBox);
    buttonLayout->addWidget(frame.Ok);
    buttonLayout->addWidget(frame.Cancel);
    buttonLayout->addStretch(1);

    frame.StatusBar = new QStatusBar(dialog);
    frame.StatusBar->setObjectName(QStringLiteral("StatusBar"));
    ShowHintsIn(dialog, frame.StatusBar);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(3, 3, 3, 3);
    body->setSpacing(3);
    body->addWidget(frame.GroupBox, 1);
    body->addWidget(buttonBox);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(body, 1);
    layout->addWidget(frame.StatusBar);
    return frame;
}

} // namespace korvane
