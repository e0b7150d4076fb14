// The code page of the open project: taken when it is opened or made, kept until it closes,
// so that no change of the Options writes its names in another one.
#include "workspace/Main.h"

#include "model/CodePageLook.h"
#include "workspace/ErrorReport.h"

#include <QMessageBox>

namespace korvane {

std::string TMainForm::ChooseCodePage(const std::string& folder, const std::string& codePage) {
    const TCodePageLook look = LookOfIndex(folder, codePage);
    if (!look.Mismatch)
        return codePage;
    std::string text = Capitalized(CodePageMismatchText(look, folder, codePage));
    if (text.back() != '.')
        text += '.'; // the sentence ends with the example's closing parenthesis
    text += " Changed in " + codePage + ", the project would have them written differently.";
    if (!look.LooksLike.empty()) {
        text += "\n\nOpen it in " + look.LooksLike + "?";
        switch (AskWarning(this, text,
                           {{QMessageBox::Yes, "Open in " + look.LooksLike},
                            {QMessageBox::No, "Open in " + codePage},
                            {QMessageBox::Cancel, "Cancel"}},
                           QMessageBox::Yes)) {
        case QMessageBox::Yes:
            return look.LooksLike;
        case QMessageBox::No:
            return codePage;
        default:
            return {};
        }
    }
    text += " Choose the client's code page in Options and open the project again.\n\nOpen it "
            "in " +
            codePage + " all the same?";
    return AskWarning(this, text,
                      {{QMessageBox::Yes, "Open in " + codePage}, {QMessageBox::Cancel, "Cancel"}},
                      QMessageBox::Cancel) == QMessageBox::Yes
               ? codePage
               : std::string();
}

} // namespace korvane
