/*
 * Builds the group names dialog, filling its list once from the store it keeps.
 */
#include "forms/TemplatesEdit.h"

#include "base/DisplayText.h"

#include <QListWidget>

namespace ferret {

TFormTemplateNames::TFormTemplateNames(GroupStore store, QWidget* parent)
    : ModalDialog(parent), store_(std::move(store))
{
    setObjectName(QStringLiteral("FormTemplateNames"));
    ListBoxNames = new QListWidget(this);
    // Names appear in the order ListGroups returns, converted by ShowBytes.
    for (const std::string& name : store_.ListGroups()) ListBoxNames->addItem(ShowBytes(name));
}

} // namespace ferret
