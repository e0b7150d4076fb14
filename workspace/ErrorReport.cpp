/*
 * Builds the program's message boxes: each is a QMessageBox made on the heap, titled "Korvane"
 * with FixedDialogFlags, and run through ExecModal, whose result the question functions turn into
 * their answer. Capitalized and ErrorBoxText shape an engine message before an error box shows it.
 */
#include "workspace/ErrorReport.h"

#include "dialogs/DialogFrame.h"
#include "dialogs/Modal.h"

#include <QMessageBox>
#include <QPushButton>

namespace korvane {

std::string Capitalized(std::string message) {
    // Only an ASCII lower-case first letter changes: "disk full" becomes "Disk full", while "3
    // files" stays as it is.
    if (!message.empty() && message[0] >= 'a' && message[0] <= 'z')
        message[0] = static_cast<char>(message[0] - 'a' + 'A');
    return message;
}

std::string ErrorBoxText(std::string message) {
    // Letters and digits get a period, so "disk full" ends "disk full."; text ending in '!', ')',
    // '"', a space or '.' is left alone, since their codes are not above that of '.'.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

namespace {

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const std::string& text,
             const std::string& details = {}) {
    auto* box = new QMessageBox(icon, QStringLiteral("Korvane"), QString::fromStdString(text),
                                QMessageBox::Ok, owner, FixedDialogFlags);
    if (!details.empty())
        box->setDetailedText(QString::fromStdString(details));
    ExecModal(box);
}

} // namespace

void ShowErrorBox(QWidget* owner, const std::string& message) {
    ShowBox(owner, QMessageBox::Critical, ErrorBoxText(Capitalized(message)));
}

bool AskYesNo(QWidget* owner, const std::string& question) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Korvane"),
                                QString::fromStdString(question),
                                QMessageBox::Yes | QMessageBox::No, owner, FixedDialogFlags);
    // No is the default, so Enter alone never confirms.
    box->setDefaultButton(QMessageBox::No);
    return ExecModal(box) == QMessageBox::Yes;
}

void ShowInfoBox(QWidget* owner, const std::string& message) {
    ShowBox(owner, QMessageBox::Information, message);
}

int AskWarning(QWidget* owner, const std::string& text, const std::vector<TAnswer>& answers,
               int defaultButton) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Korvane"),
                                QString::fromStdString(text), QMessageBox::NoButton, owner,
                                FixedDialogFlags);
    for (const TAnswer& answer : answers)
        box->addButton(static_cast<QMessageBox::StandardButton>(answer.Button))
            ->setText(QString::fromStdString(answer.Caption));
    box->setDefaultButton(static_cast<QMessageBox::StandardButton>(defaultButton));
    // Esc and the close box choose the last answer; with no answers the escape button is not set.
    if (!answers.empty())
        box->setEscapeButton(
            box->button(static_cast<QMessageBox::StandardButton>(answers.back().Button)));
    return ExecModal(box);
}

void ShowWarningBox(QWidget* owner, const std::string& message, const std::string& details) {
    ShowBox(owner, QMessageBox::Warning, message, details);
}

} // namespace korvane
