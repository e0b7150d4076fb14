/*
 * Builds the frame that the dialogs share, sets their font and window flags, and chains their Tab
 * order. A dialog calls BuildDialogFrame once in its constructor and gets back pointers to put its
 * own widgets in the GroupBox and to connect OK and Cancel. All widgets are parented to the
 * dialog, which owns them.
 */
#include "dialogs/DialogFrame.h"

#include "dialogs/StatusHints.h"

#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace korvane {

void UseDialogFont(QWidget* window) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    // Size in pixels rather than points, so the text size does not follow the screen's
    // point-to-pixel scaling.
    font.setPixelSize(11);
    window->setFont(font);
}

void UseFixedDialogFlags(QDialog* dialog) {
    dialog->setWindowFlags(FixedDialogFlags);
}

void SetTabOrder(std::initializer_list<QWidget*> widgets) {
    // Links each widget to the next, so n widgets make n-1 links; with zero or one widget nothing
    // is set.
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

DialogFrame BuildDialogFrame(QDialog* dialog, int buttonBoxWidth, const char* okName,
                             const char* okHint, const char* cancelName) {
    // Value-initialised so all four pointers start null before they are filled.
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
    // The stretch after the two buttons keeps them at the top of the column.
    auto* buttonLayout = new QVBoxLayout(buttonBox);
    buttonLayout->addWidget(frame.Ok);
    buttonLayout->addWidget(frame.Cancel);
    buttonLayout->addStretch(1);

    frame.StatusBar = new QStatusBar(dialog);
    frame.StatusBar->setObjectName(QStringLiteral("StatusBar"));
    ShowHintsIn(dialog, frame.StatusBar);

    // GroupBox gets no layout here, so callers place its children with fixed geometry; stretch 1
    // gives it all the spare width, while ButtonBox keeps the fixed width it was given.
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
