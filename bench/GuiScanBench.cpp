// Times a scan run of the main window (Start, OK, the walk with its status, progress and
// message pump) over a tree, against ferret-scan on the same tree, in the same run.
//   ferret_gui_bench TREE TEMPLATES [RUNS]
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "forms/Options.h"
#include "widgets/ErrorReport.h"
#include "widgets/RecordList.h"

#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace {

double RunScanner(const std::string& exe, const std::string& templates, const std::string& tree)
{
    std::vector<std::string> args = {exe, "--templates", templates, tree};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ferret_gui_bench TREE TEMPLATES [RUNS]\n");
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string tree = argv[1], templates = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    ferret::TApplication app(argc, argv);
    ferret::TApplicationForms forms{ferret::GroupStore(templates)};
    ferret::FormZOdeDorura->show();
    ferret::FormZOdeDorura->findChild<QLineEdit*>(QStringLiteral("EditDisk"))
        ->setText(QString::fromStdString(tree));
    const std::string scanner =
        QCoreApplication::applicationDirPath().toStdString() + "/../ferret-scan";

    double gui = 1e18, scan = 1e18;
    int listed = 0;
    for (int i = 0; i < runs; ++i) {
        ferret::TFormOptions::SetNextModalResult(1);
        QElapsedTimer timer;
        timer.start();
        ferret::FormZOdeDorura->SpdBtnStartClick();
        gui = std::min(gui, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        listed = ferret::FormZOdeDorura->Results().Count();
        scan = std::min(scan, RunScanner(scanner, templates, tree));
    }
    std::printf("files listed: %d\nGUI scan: %.0f ms   ferret-scan: %.0f ms   ratio: %.2fx\n",
                listed, gui, scan, gui / scan);
    return 0;
}
