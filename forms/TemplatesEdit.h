// The group names dialog: lists the groups and adds, renames and removes them.
#pragma once

#include "groups/GroupStore.h"

#include "widgets/ModalDialog.h"

class QListWidget;

namespace ferret {

class TFormTemplateNames : public ModalDialog
{
    Q_OBJECT
public:
    // Fills its list from the store at creation.
    explicit TFormTemplateNames(GroupStore store, QWidget* parent = nullptr);
    QListWidget* ListBoxNames;

private:
    GroupStore store_;
};

} // namespace ferret
