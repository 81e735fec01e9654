// The group names dialog: lists the groups and adds, renames and removes them. Each action
// writes to the group store at once and then updates the list; OK and Cancel only close.
#pragma once

#include "groups/GroupStore.h"

#include "widgets/ModalDialog.h"

#include <functional>
#include <string>

class QAction;
class QFrame;
class QListWidget;
class QToolButton;

namespace ferret {

class TFormTemplateNames : public ModalDialog
{
    Q_OBJECT
public:
    // Fills its list from the store, once: later the list changes only by its own actions.
    explicit TFormTemplateNames(GroupStore store, QWidget* parent = nullptr);

    // Centres the dialog on the main window and shows it modally: 1 after OK, 2 after Cancel.
    int ShowModal();
    // Tests: the next ShowModal calls `answer` in place of showing the dialog and returns what
    // it returns (the answer may run the dialog's actions first).
    static void SetNextModalAnswer(std::function<int()> answer);

    // The exact bytes of the group name on line i of the list.
    std::string NameAt(int i) const;
    // The selected line, or -1 when none is selected.
    int SelectedRow() const;

    // Each asks for a name in FormTemplateNameEditor where it needs one and writes the store
    // first; a store error propagates, with the list left as it was.
    void ActAddExecute();
    void ActEditExecute();
    void ActDelExecute();

    // The controls, named as in the dialog's layout table and owned by the dialog.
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
    // Enables Remove and Edit exactly while a line is selected.
    void ActEditUpdate();
    void AddNameLine(const std::string& name);
    void SetNameLine(int i, const std::string& name);

    GroupStore store_;
};

} // namespace ferret
