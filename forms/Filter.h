// The mask editor dialog: a mask and its description.
#pragma once

#include "widgets/ModalDialog.h"

namespace ferret {

class TFormFilter : public ModalDialog
{
    Q_OBJECT
public:
    explicit TFormFilter(QWidget* parent = nullptr);
};

} // namespace ferret
