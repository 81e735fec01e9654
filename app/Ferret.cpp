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
    ferret::TFormZOdeDorura& window = forms.Main();
    // Centred on the screen when first shown, unless it remembers a place of its own.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && !window.PlaceRemembered()) {
        const QRect frame = window.frameGeometry();
        window.move(screen->availableGeometry().center() - frame.center() + frame.topLeft());
    }
    window.show();
    return app.exec();
}
