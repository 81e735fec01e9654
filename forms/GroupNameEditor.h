// The group name editor: the one field in which a group name is typed for Add and Edit of the
// group names dialog. The caller fills the field, shows the dialog and, after OK, reads it.
// Control characters typed or pasted into the name become blanks.
#pragma once

#include "widgets/ModalDialog.h"

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace ferret {

class TFormTemplateNameEditor : public ModalDialog
{
    Q_OBJECT
public:
    explicit TFormTemplateNameEditor(QWidget* parent = nullptr);

    // Centres the dialog on the main window and shows it modally: 1 after OK, 2 after Cancel.
    int ShowModal();
    // Tests: the next ShowModal calls `answer` in place of showing the dialog and returns what
    // it returns (the answer may fill the field first).
    static void SetNextModalAnswer(std::function<int()> answer);

    // The controls, named as in the dialog's layout table and owned by the dialog.
    QLabel* Label1;
    QLineEdit* EditFilter;
    QPlainTextEdit* Memo1;
    QToolButton* SpdBtnOK;
    QToolButton* SpdBtnCancel;
    QAction* ActBtnOK;

protected:
    // OK needs a name: any text, blanks included.
    bool OkEnabled() const override;

private:
    void ActionBtnOKUpdate();
};

} // namespace ferret
