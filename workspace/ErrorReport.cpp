#include "workspace/ErrorReport.h"

#include "dialogs/Modal.h"

#include <QMessageBox>

namespace korvane {

std::string ErrorBoxText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

namespace {

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const std::string& text) {
    auto* box = new QMessageBox(icon, QStringLiteral("Korvane"), QString::fromStdString(text),
                                QMessageBox::Ok, owner);
    ExecModal(box);
}

} // namespace

void ShowErrorBox(QWidget* owner, const std::string& message) {
    ShowBox(owner, QMessageBox::Critical, ErrorBoxText(message));
}

bool AskYesNo(QWidget* owner, const std::string& question) {
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Korvane"),
                                QString::fromStdString(question),
                                QMessageBox::Yes | QMessageBox::No, owner);
    box->setDefaultButton(QMessageBox::No);
    return ExecModal(box) == QMessageBox::Yes;
}

void ShowWarningBox(QWidget* owner, const std::string& message) {
    ShowBox(owner, QMessageBox::Warning, message);
}

} // namespace korvane
