// Where Ferret finds its data files and keeps its file groups, for a program run from its build
// folder or an unpacked copy (everything beside the executable) and for an installed one
// (<prefix>/bin with its data in <prefix>/share/ferret and the groups in the user's
// configuration folder). Each rule takes the executable's folder and the environment as
// arguments, so that it can be checked with any folders.
#pragma once

#include "base/FileAccess.h"

#include <string>
#include <vector>

namespace ferret {

// The folders looked in for the data file `name` (Dictionary.dat, Ferret.chm), in order, as
// full paths: beside the executable in `appDir` (ending in "/"), then <appDir>/../share/ferret/.
// Only the first when `appDir` is a root or empty.
std::vector<std::string> DataFileCandidates(const std::string& name, const std::string& appDir);

// The first candidate that is a regular file; when none is, the first one (where a missing file
// is reported as missing). Never fails.
std::string DataFilePath(const std::string& name, const std::string& appDir = ApplicationDir(),
                         FileAccess& fs = RealFs());

// The user's configuration folder for Ferret, ending in "/": $XDG_CONFIG_HOME/ferret/ when
// `xdgConfigHome` is an absolute path, else $HOME/.config/ferret/; empty when neither is known.
// Pass nullptr for an unset variable.
std::string ConfigDir(const char* xdgConfigHome, const char* home);

// The user's home folder: `homeEnv` ($HOME) when it is an absolute path, else the one that the
// user database gives for the real user; empty when neither is known.
std::string HomeFolder(const char* homeEnv);

// The file groups' store, Templates.dat: beside the executable when it is there already, or when
// that folder is a self-contained one (no data files installed under share/ferret for it) that
// the user may write to (access W_OK through `fs`); else in `configDir`, the folders made as
// needed (mode 0700). A config folder that cannot be made, or an empty `configDir`, leaves the
// path beside the executable, where creating the store reports the failure.
std::string TemplatesPath(const std::string& appDir, const std::string& configDir,
                          FileAccess& fs = RealFs());

} // namespace ferret
