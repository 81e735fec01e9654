// The mask editor dialog: one mask of a file group and its description. The caller fills both
// fields, shows the dialog and, after OK, reads them back; the dialog neither reads nor writes
// the group store. It refuses only a mask that the store could not read back (a control
// character, or "[" or ";" first): it says why below the help text and keeps OK off. Control
// characters typed or pasted into the description become blanks.
#pragma once

#include "widgets/ModalDialog.h"

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace ferret {

class TFormFilter : public ModalDialog
{
    Q_OBJECT
public:
    explicit TFormFilter(QWidget* parent = nullptr);

    // Shows the dialog modally at its fixed place: 1 after OK, 2 after Cancel.
    int ShowModal();
    // Tests: the next ShowModal calls `answer` in place of showing the dialog and returns what
    // it returns (the answer may fill the fields first).
    static void SetNextModalAnswer(std::function<int()> answer);

    // The controls, named as in the dialog's layout table and owned by the dialog.
    QLabel* Label1;
    QLineEdit* EditFilter;
    QLabel* Label2;
    QLineEdit* EditDescription;
    QPlainTextEdit* Memo1;
    QLabel* LabelMaskProblem; // shown only while the mask cannot be stored
    QToolButton* SpdBtnOK;
    QToolButton* SpdBtnCancel;
    QAction* ActBtnOK;

protected:
    // OK needs a mask: any text, blanks included, that the store can read back.
    bool OkEnabled() const override;

private:
    void ActionBtnOKUpdate();
    // Shows or hides the reason why the mask cannot be stored.
    void ShowMaskProblem();
};

} // namespace ferret
