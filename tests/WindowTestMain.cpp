// The main function of the window tests: the offscreen platform unless another is asked for,
// user folders of this process alone, and the program's own application object.
#include "tests/TestUtil.h"
#include "widgets/ErrorReport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The user's folders of this process alone: Qt's file dialog keeps its history and last
    // folder in the configuration folder, which tests run at once must not share (nor should
    // they change the user's own).
    const ferret::test::TempDir userFolders;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        ::setenv(variable, userFolders.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    ferret::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferret"));
    return RUN_ALL_TESTS();
}
