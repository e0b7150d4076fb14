/*
 * Runs each dialog through the test hook or exec, then schedules its deletion.
 */
#include "dialogs/Modal.h"

namespace korvane {

std::function<int(QDialog*)> ModalScript;

int ExecModal(QDialog* dialog) {
    const int result = ModalScript ? ModalScript(dialog) : dialog->exec();
    dialog->deleteLater();
    return result;
}

} // namespace korvane
