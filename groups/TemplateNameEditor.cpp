/*
 * Constructs the empty group name editor dialog and sets its object name.
 */
#include "groups/TemplateNameEditor.h"

namespace ferret {

TFormTemplateNameEditor::TFormTemplateNameEditor(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormTemplateNameEditor"));
}

} // namespace ferret
