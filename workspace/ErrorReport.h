#pragma once

#include <string>

class QWidget;

namespace korvane {

// Text of the top-level error box: the message, with a period added when it is not empty
// and its last character's code is above that of ".".
std::string ErrorBoxText(std::string message);

// The top-level error report: "Korvane", error icon, OK. Runs through ExecModal, so tests
// can script it.
void ShowErrorBox(QWidget* owner, const std::string& message);

// A question in the same style with Yes and No; true for Yes.
bool AskYesNo(QWidget* owner, const std::string& question);

// A message that is not an error (files left out of a build), in the same style.
void ShowWarningBox(QWidget* owner, const std::string& message);

} // namespace korvane
