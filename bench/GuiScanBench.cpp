// Times a scan run of the main window (Start, OK, the walk with its status, progress and
// message pump) over a tree, against ferret-scan on the same tree, in the same run: RUNS
// (default 5) of each, alternating, and reports the medians.
//   ferret_gui_bench TREE TEMPLATES [RUNS]
// Prints two lines for people, then one NAME=VALUE a line for scripts: window_ms, scan_ms
// (medians), window_listed, scan_listed (files listed by the last run of each) and
// window_maxrss_kb (peak memory of this process, the window's). Exit status 2 on bad usage, 1
// when ferret-scan could not be run or failed.
#include "forms/Forms.h"
#include "forms/MainFerret.h"
#include "forms/Options.h"
#include "widgets/ErrorReport.h"
#include "widgets/RecordList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct ScannerRun
{
    double ms = 0;
    long listed = 0; // lines ferret-scan printed
    bool ok = false; // it ran and exited with status 0
};

// Runs ferret-scan over `tree` with its output going to `out` (a file, counted afterwards).
ScannerRun RunScanner(const std::string& exe, const std::string& templates, const std::string& tree,
                      const std::string& out)
{
    std::vector<std::string> args = {exe, "--templates", templates, tree};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ScannerRun run;
    QElapsedTimer timer;
    timer.start();
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Its peak memory is not taken from here: a child's ru_maxrss starts from what its
        // parent, this whole window, had in memory when it was spawned.
        if (waitpid(pid, &status, 0) == pid) run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    run.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    posix_spawn_file_actions_destroy(&actions);
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
        for (int c; (c = std::getc(f)) != EOF;) run.listed += c == '\n';
        std::fclose(f);
    }
    return run;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
    ferret::TFormZOdeDorura& window = forms.Main();
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("EditDisk"))->setText(QString::fromStdString(tree));
    const std::string scanner =
        QCoreApplication::applicationDirPath().toStdString() + "/../ferret-scan";

    const std::string out =
        QDir::tempPath().toStdString() + "/ferret-gui-bench-" + std::to_string(::getpid()) + ".txt";

    std::vector<double> gui, scan;
    long listed = 0, scanListed = 0;
    bool scannerOk = true;
    for (int i = 0; i < std::max(1, runs); ++i) {
        forms.Options().SetNextModalResult(1);
        QElapsedTimer timer;
        timer.start();
        window.SpdBtnStartClick();
        gui.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        listed = window.Results().Count();
        const ScannerRun run = RunScanner(scanner, templates, tree, out);
        scan.push_back(run.ms);
        scanListed = run.listed;
        scannerOk = scannerOk && run.ok;
    }
    std::remove(out.c_str());
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const double guiMs = Median(gui), scanMs = Median(scan);
    std::printf("files listed: window %ld, ferret-scan %ld\n"
                "GUI scan: %.0f ms   ferret-scan: %.0f ms   ratio: %.2fx   (medians of %zu runs)\n",
                listed, scanListed, guiMs, scanMs, guiMs / scanMs, gui.size());
    std::printf("window_ms=%.1f\nscan_ms=%.1f\nwindow_listed=%ld\nscan_listed=%ld\n"
                "window_maxrss_kb=%ld\n",
                guiMs, scanMs, listed, scanListed, self.ru_maxrss);
    if (!scannerOk) std::fprintf(stderr, "ferret_gui_bench: %s failed\n", scanner.c_str());
    return scannerOk ? 0 : 1;
}
