// The main window of Ferret.
#pragma once

#include <QMainWindow>

namespace ferret {

class TFormZOdeDorura : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFormZOdeDorura(QWidget* parent = nullptr);
};

} // namespace ferret
