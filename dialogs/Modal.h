#pragma once

#include <QDialog>
#include <functional>

namespace korvane {

// Runs a dialog modally and returns its result (QDialog::Accepted for OK), then schedules
// the dialog's deletion (deleteLater): callers read its result fields right after this
// returns and never free it.
// Test seam: when Script is set, it is called with the dialog, already created and filled,
// instead of the modal loop; it drives the dialog (clicks, ticks) and returns the result.
int ExecModal(QDialog* dialog);
extern std::function<int(QDialog*)> ModalScript;

} // namespace korvane
