// The group names dialog: lists the groups and adds, renames and removes them. Each action
// writes to the group store at once and then updates the list; OK and Cancel only close.
#pragma once

#include "groups/GroupStore.h"

#include "widgets/ModalDialog.h"

#include <string>

class QAction;
class QFrame;
class QListWidget;
class QToolButton;

namespace ferret {

class TFormTemplateNameEditor;

class TFormTemplateNames : public ModalDialog
{
    Q_OBJECT
public:
    // Fills its list from the store, once: later the list changes only by its own actions.
    explicit TFormTemplateNames(GroupStore store, QWidget* parent = nullptr);

    // The editor in which Add and Edit ask for a name; it must outlive this dialog's use of it.
    // Until it is set those actions do nothing.
    void UseNameEditor(TFormTemplateNameEditor& nameEditor) { nameEditor_ = &nameEditor; }

    // ShowModal centres the dialog on the main window and shows it modally: 1 after OK, 2 after
    // Cancel.

    // The exact bytes of the group name on line i of the list.
    std::string NameAt(int i) const;
    // The selected line, or -1 when none is selected.
    int SelectedRow() const;

    // Each asks for a name in the name editor where it needs one and writes the store
    // first; a store error propagates, with the list left as it was.
    void ActAddExecute();
    void ActEditExecute();
    void ActDelExecute();

    // The controls, owned by the dialog; each member's name is also its object name.
    QFrame* Panel1;
    QListWidget* ListBoxTemplates;
    QToolButton* SpdBtnAdd;
    QToolButton* SpdBtnDel;
    QToolButton* SpdBtnEdit;
    QToolButton* SpdBtnOK;
    QToolButton* SpdBtnCancel;
    QAction* ActAdd;
    QAction* ActDel;
    QAction* ActEdit;

private:
    void AddNameLine(const std::string& name);
    void SetNameLine(int i, const std::string& name);

    TFormTemplateNameEditor* nameEditor_ = nullptr;
    GroupStore store_;
};

} // namespace ferret
