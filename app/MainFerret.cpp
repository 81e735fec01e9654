#include "app/MainFerret.h"

namespace ferret {

TFormZOdeDorura::TFormZOdeDorura(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Find Vevizozi vadovi on your PC (v.1.1)"));
    resize(624, 499);
}

} // namespace ferret
