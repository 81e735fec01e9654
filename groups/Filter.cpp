/*
 * Constructs the empty mask editor dialog and sets its object name.
 */
#include "groups/Filter.h"

namespace ferret {

TFormFilter::TFormFilter(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormFilter"));
}

} // namespace ferret
