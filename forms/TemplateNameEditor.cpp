/*
 * Constructs the group name editor as a modal dialog and sets its object name.
 */
#include "forms/TemplateNameEditor.h"

namespace ferret {

TFormTemplateNameEditor::TFormTemplateNameEditor(QWidget* parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("FormTemplateNameEditor"));
}

} // namespace ferret
