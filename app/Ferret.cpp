// Ferret: finds the web addresses stored in the files of one drive.
#include "filetypes/FileTypeDictionary.h"
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "widgets/ErrorReport.h"

#include <QScreen>

int main(int argc, char** argv)
{
    // The dictionary comes first, before any window exists.
    ferret::FileExtInfoList();
    ferret::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferret"));
    ferret::TApplicationForms forms;
    // Centred on the screen when first shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect frame = ferret::FormZOdeDorura->frameGeometry();
        ferret::FormZOdeDorura->move(screen->availableGeometry().center() - frame.center() +
                                     frame.topLeft());
    }
    ferret::FormZOdeDorura->show();
    return app.exec();
}
