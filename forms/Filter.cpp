/*
 * Builds the modal mask editor dialog and gives it the object name FormFilter.
 */
#include "forms/Filter.h"

namespace ferret {

TFormFilter::TFormFilter(QWidget* parent) : ModalDialog(parent)
{
    setObjectName(QStringLiteral("FormFilter"));
}

} // namespace ferret
