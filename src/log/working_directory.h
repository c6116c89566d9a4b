#pragma once
// Where the log files go: the start-up directory, unless that is no place for
// them (see chooseLogFolder), or the folder the operator names.

#include <optional>
#include <string>

namespace varno::log {

// A directory path as the log file paths want it: without a trailing '/', so
// the root "/" gives "".
std::string withoutTrailingSlash(std::string path);

// The process's current directory, without a trailing '/'; nothing when it
// cannot be had: removed since the process started in it, out of reach
// (getcwd's "(unreachable)" paths), or a parent that may not be read.
std::optional<std::string> startupDirectory();
// The same, "" when it cannot be had.
std::string currentWorkingDirectory();

// The user's home folder, without a trailing '/': $HOME, or the password
// database's entry when HOME is not set.
std::string homeDirectory();

struct LogFolder {
    std::string path;            // without a trailing '/' ("" for the root)
    std::string fallbackReason;  // why it is not the start-up folder, in the operator's words; "" when it is
};

// The log folder when none is named: `startup` (as startupDirectory() gives
// it), unless it is the root, cannot be had, or is a folder this process
// cannot write into; then `home`. A program started from a desktop menu
// often starts in "/", and a service in a folder that may be removed under it.
LogFolder chooseLogFolder(const std::optional<std::string>& startup, const std::string& home);
// The same for this process.
LogFolder chooseLogFolder();

// The path alone, `startup` "" for the root or a folder that cannot be had.
std::string defaultLogDirectory(const std::string& startup, const std::string& home);
std::string defaultLogDirectory();

}  // namespace varno::log
