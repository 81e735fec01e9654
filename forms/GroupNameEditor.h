// The group name editor: the one field in which a group name is typed for Add and Edit of the
// group names dialog. The caller fills the field, shows the dialog and, after OK, reads it.
// Control characters typed or pasted into the name become blanks.
#pragma once

#include "widgets/ModalDialog.h"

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

    // ShowModal centres the dialog on the main window and shows it modally, the focus in the
    // name: 1 after OK, 2 after Cancel.

    // The controls, owned by the dialog; each member's name is also its object name.
    QLabel* Label1;
    QLineEdit* EditFilter;
    QPlainTextEdit* Memo1;
    QToolButton* SpdBtnOK;
    QToolButton* SpdBtnCancel;
    QAction* ActBtnOK;

protected:
    void Place() override;
    // OK needs a name: any text, blanks included.
    bool OkEnabled() const override;

private:
    void ActionBtnOKUpdate();
};

} // namespace ferret
