// Ferret: finds the web addresses stored in the files of one drive.
#include "app/MainFerret.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ferret::TFormZOdeDorura window;
    window.show();
    return app.exec();
}
