// Ferret: finds the web addresses stored in the files of one drive.
#include "app/ErrorReport.h"
#include "app/Forms.h"
#include "app/MainFerret.h"
#include "filetypes/FileInfo.h"

int main(int argc, char** argv)
{
    // The dictionary comes first, before any window exists.
    ferret::FileExtInfoList();
    ferret::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferret"));
    ferret::TApplicationForms forms;
    ferret::FormZOdeDorura->show();
    return app.exec();
}
