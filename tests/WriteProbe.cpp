// Makes changes to a stored file from a process of its own, for tests of what two processes
// writing at once, or a writer killed half way, leave behind.
//
//   write_probe FILE mask|mode|rename|delete|flag TAG COUNT
//     makes COUNT changes of one kind, the i-th naming TAG-i: a mask TAG-i in the group
//     "Shared"; the mode Exclude of the group TAG-i; the group TAG-i renamed TAG-i-renamed; the
//     group TAG-i deleted; the flag TAG-i of the section "Scan" of FILE as a settings file.
//     A refused change is tried again, up to 10 times. Exits with 0 when every change was
//     made, else 1, naming each refusal on stderr.
//   write_probe FILE export
//     writes an HTML export of the paths "first" and "second" to FILE, prints "writing" once
//     the first is written and waits there until it is killed.
#include "base/Error.h"
#include "base/SettingsFile.h"
#include "groups/GroupStore.h"
#include "results/Export.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[2]) == "export") {
        ferret::SaveHtmlExport(argv[1], {"first", "second"}, [](const std::string& path) {
            if (path == "second") {
                std::printf("writing\n");
                std::fflush(stdout);
                for (;;) ::pause();
            }
            return std::vector<ferret::SchemedUrl>{{"example.org/" + path, "http"}};
        });
        return 0;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: write_probe FILE mask|mode|rename|delete|flag TAG COUNT\n"
                             "       write_probe FILE export\n");
        return 2;
    }
    const ferret::GroupStore store(argv[1]);
    const ferret::SettingsFile settings(argv[1]);
    using Change = std::function<void(const std::string&)>;
    const std::map<std::string, Change> changes = {
        {"mask", [&](const std::string& name) { store.WriteMask("Shared", name, "d"); }},
        {"mode",
         [&](const std::string& name) { store.WriteMode(name, ferret::GroupMode::Exclude); }},
        {"rename", [&](const std::string& name) { store.RenameGroup(name, name + "-renamed"); }},
        {"delete", [&](const std::string& name) { store.DeleteGroup(name); }},
        {"flag", [&](const std::string& name) { settings.SetFlag("Scan", name, true); }},
    };
    const auto change = changes.find(argv[2]);
    if (change == changes.end()) return 2;
    const int count = std::atoi(argv[4]);
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = std::string(argv[3]) + "-" + std::to_string(i);
        // A change refused because the lock could not be had in time wrote nothing, and a user
        // would make it again: so does the probe, a few times. On a machine loaded by other
        // tests the wait for the lock can outlast its bound; what must never happen is a change
        // reported as made that is then missing.
        for (int attempt = 1;; ++attempt) {
            try {
                change->second(name);
                break;
            } catch (const ferret::Error& e) {
                std::fprintf(stderr, "%s (attempt %d): %s\n", name.c_str(), attempt, e.what());
                if (attempt == 10) {
                    ++refused;
                    break;
                }
            }
        }
    }
    return refused == 0 ? 0 : 1;
}
