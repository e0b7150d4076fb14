#pragma once

#include <string>
#include <vector>

class QWidget;

namespace korvane {

// Text of the top-level error box: the message, with a period added when it is not empty
// and its last character's code is above that of ".".
std::string ErrorBoxText(std::string message);

// The message with a capital first letter. The engine's messages start in lower case so that
// korvane-cli can go on after its prefix; a box starts a sentence.
std::string Capitalized(std::string message);

// The top-level error report: "Korvane", error icon, OK, the text a capitalised ErrorBoxText. Runs
// through ExecModal, so tests can script it.
void ShowErrorBox(QWidget* owner, const std::string& message);

// A question in the same style with Yes and No; true for Yes.
bool AskYesNo(QWidget* owner, const std::string& question);

// A message that is not an error (files left out of a build), in the same style. Details,
// when given, go to the box's scrolling detail area, so that a long list cannot push the
// box past the screen.
void ShowWarningBox(QWidget* owner, const std::string& message, const std::string& details = {});

// A note that needs no answer, in the same style.
void ShowInfoBox(QWidget* owner, const std::string& message);

// A warning with several ways on: each a standard button of QMessageBox with its caption.
// Returns the button chosen; Esc and the close box answer the last one.
struct TAnswer {
    int Button;
    std::string Caption;
};
int AskWarning(QWidget* owner, const std::string& text, const std::vector<TAnswer>& answers,
               int defaultButton);

} // namespace korvane
