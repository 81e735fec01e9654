// The group name editor: one group name.
#pragma once

#include "widgets/ModalDialog.h"

namespace ferret {

class TFormTemplateNameEditor : public ModalDialog
{
    Q_OBJECT
public:
    explicit TFormTemplateNameEditor(QWidget* parent = nullptr);
};

} // namespace ferret
