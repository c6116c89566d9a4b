/*
 * Finds the folder the log files go into when the operator names none. That is the current
 * directory if it can be had, is not the root, and can be written into and searched. Otherwise it
 * is the home folder, with the reason in French for the operator. Every path comes back without a
 * trailing slash, so the root becomes "" and callers can join folder + "/" + name.
 */
#include "log/working_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "sys/errno_text.h"

namespace varno::log {

std::string withoutTrailingSlash(std::string path)
{
    // Only one slash is removed: "/var/log/" gives "/var/log", and "/" gives "".
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

std::optional<std::string> startupDirectory()
{
    char buffer[PATH_MAX];
    // Linux names a directory out of this process's reach "(unreachable)/...";
    // the C library turns that into ENOENT, but an older one may not.
    if (getcwd(buffer, sizeof buffer) == nullptr || buffer[0] != '/')
        return std::nullopt;
    return withoutTrailingSlash(buffer);
}

std::string currentWorkingDirectory()
{
    return startupDirectory().value_or(std::string());
}

std::string homeDirectory()
{
    // An empty HOME counts as unset, and the password database is asked instead.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return withoutTrailingSlash(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it sets no limit; a 16384-byte buffer is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr)
        return withoutTrailingSlash(found->pw_dir);
    return {};
}

LogFolder chooseLogFolder(const std::optional<std::string>& startup, const std::string& home)
{
    // "" is the root: the paths are built as folder + "/" + name.
    if (!startup)
        return {home, "le dossier de démarrage est introuvable"};
    if (startup->empty())
        return {home, "le dossier de démarrage est /"};
    // access checks with the real user's rights. W_OK | X_OK is needed because creating a file
    // needs both write and search permission on the folder.
    if (::access(startup->c_str(), W_OK | X_OK) != 0)
        return {home, "le dossier de démarrage " + *startup + " : " + sys::errnoText(errno)};
    return {*startup, {}};
}

LogFolder chooseLogFolder()
{
    return chooseLogFolder(startupDirectory(), homeDirectory());
}

std::string defaultLogDirectory(const std::string& startup, const std::string& home)
{
    return chooseLogFolder(startup, home).path;
}

std::string defaultLogDirectory()
{
    return chooseLogFolder().path;
}

}  // namespace varno::log
