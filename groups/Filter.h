// The mask editor dialog: a mask and its description.
#pragma once

#include <QDialog>

namespace ferret {

class TFormFilter : public QDialog
{
    Q_OBJECT
public:
    explicit TFormFilter(QWidget* parent = nullptr);
};

} // namespace ferret
