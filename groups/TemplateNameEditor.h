// The group name editor: one group name.
#pragma once

#include <QDialog>

namespace ferret {

class TFormTemplateNameEditor : public QDialog
{
    Q_OBJECT
public:
    explicit TFormTemplateNameEditor(QWidget* parent = nullptr);
};

} // namespace ferret
