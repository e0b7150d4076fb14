/*
 * Builds the Options dialog on the common frame: a compression slider with its preset name beside
 * it, and a code-page box with a note below. The constructor reads the stored level and code page
 * through PatcherOptions and sets each widget. It then calls each change handler once before
 * connecting it, so the labels match the starting values. Only OKClick writes the two values back;
 * Cancel leaves the stored options untouched. FOpenCodePage, the open project's code page, only
 * feeds the note.
 */
#include "dialogs/Options.h"

#include "dialogs/DialogFrame.h"
#include "dialogs/StatusHints.h"
#include "dialogs/settings/PatcherOptions.h"

#include "model/CodePage.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace korvane {

TOptionsBox::TOptionsBox(QWidget* owner, std::string openCodePage)
    : QDialog(owner), FOpenCodePage(std::move(openCodePage)) {
    setWindowTitle(QStringLiteral("Options"));
    UseDialogFont(this);

    const DialogFrame frame =
        BuildDialogFrame(this, 101, "ButtonOk", "OK|Save options", "ButtonCancel");
    connect(frame.Ok, &QPushButton::clicked, this, &TOptionsBox::OKClick);
    connect(frame.Cancel, &QPushButton::clicked, this, &TOptionsBox::CancelClick);

    auto* label1 = new QLabel(QStringLiteral("&Compression:"), frame.GroupBox);
    label1->move(16, 16);
    TrackBar = new QSlider(Qt::Horizontal, frame.GroupBox);
    TrackBar->setObjectName(QStringLiteral("TrackBar"));
    TrackBar->setGeometry(16, 35, 257, 26);
    // The range is set before the value, so the stored level is clamped into this range.
    TrackBar->setRange(LowestLevel, HighestLevel);
    TrackBar->setSingleStep(1);
    TrackBar->setPageStep(1);
    TrackBar->setTickPosition(QSlider::TicksBelow);
    TrackBar->setTickInterval(1);
    SetHint(TrackBar, "Files compression level");
    Label2 = new QLabel(frame.GroupBox);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(280, 40, 80, 16);

    auto* label3 = new QLabel(QStringLiteral("Code &page of file names:"), frame.GroupBox);
    label3->move(16, 76);
    CodePageBox = new QComboBox(frame.GroupBox);
    CodePageBox->setObjectName(QStringLiteral("CodePageBox"));
    CodePageBox->setGeometry(16, 95, 257, 26);
    // Fills the box with the offered choices before the stored value is looked up among them.
    for (const std::string& name : TCodePage::Choices())
        CodePageBox->addItem(QString::fromStdString(name));
    SetHint(CodePageBox, "Code page|The client's Windows code page, in which file names are "
                         "written to patchlist.xml");
    const QString stored = QString::fromStdString(PatcherOptions().CodePage());
    if (CodePageBox->findText(stored) < 0)
        CodePageBox->addItem(stored); // a code page set elsewhere stays selectable
    // After the add above, the stored name is always an item, so it is always the one selected.
    CodePageBox->setCurrentText(stored);
    CodePageNote = new QLabel(frame.GroupBox);
    CodePageNote->setObjectName(QStringLiteral("CodePageNote"));
    // Two lines of room, wrapped: the code page name must never be the part cut off.
    CodePageNote->setGeometry(16, 125, 440, 30);
    CodePageNote->setWordWrap(true);
    CodePageNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Called by hand because the connect comes after setCurrentText, so no signal has shown the
    // first note.
    CodePageChange();
    connect(CodePageBox, &QComboBox::currentTextChanged, this, &TOptionsBox::CodePageChange);

    label1->setBuddy(TrackBar);
    label3->setBuddy(CodePageBox);
    SetTabOrder({TrackBar, CodePageBox, frame.Ok, frame.Cancel});

    NoDefaultKeys(this);
    setFixedSize(496, 206);
    UseFixedDialogFlags(this);

    // The slider holds its position within 1 to 5, so any stored level shows as one of them.
    Level = PatcherOptions().CompressionLevel();
    TrackBar->setValue(Level);
    // Syncs Level with the slider: a stored level out of range, say 9, shows as HighestLevel, and
    // that clamped value is what OK saves.
    TrackBarChange();
    connect(TrackBar, &QSlider::valueChanged, this, &TOptionsBox::TrackBarChange);
}

void TOptionsBox::TrackBarChange() {
    if (TrackBar->value() != Level)
        Level = TrackBar->value();
    // Guards the index into CompressionPresets, so the name label changes only for a valid level.
    if (IsLevel(Level))
        Label2->setText(QString::fromUtf8(CompressionPresets[Level].Name));
}

// An open project keeps the code page it was opened in: its names are never written in
// another one behind the user's back.
void TOptionsBox::CodePageChange() {
    const QString chosen = CodePageBox->currentText();
    const QString open = QString::fromStdString(FOpenCodePage);
    // Example: with a project open in code page X and Y chosen, the note adds "the open one keeps
    // X"; with no project open (empty) or X chosen, it has only the first sentence.
    CodePageNote->setText(!open.isEmpty() && chosen != open
                              ? QStringLiteral("For the next project opened or made; the open "
                                               "one keeps %1.")
                                    .arg(open)
                              : QStringLiteral("For the next project opened or made."));
}

void TOptionsBox::OKClick() {
    setResult(QDialog::Accepted);
    // The level saved is the slider's last value, and the code page is the box's current text.
    PatcherOptions().SetCompressionLevel(Level);
    PatcherOptions().SetCodePage(CodePageBox->currentText().toStdString());
    done(QDialog::Accepted);
}

void TOptionsBox::CancelClick() {
    // Nothing is written, so the stored options keep their earlier values.
    done(QDialog::Rejected);
}

} // namespace korvane
