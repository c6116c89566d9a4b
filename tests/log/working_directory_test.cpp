// The log folder: the start-up directory when the log files can go there, the
// home folder otherwise.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "log/working_directory.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

namespace varno::log {
namespace {

using testing::ScratchTmpfs;
using testing::TempDir;

TEST(WorkingDirectory, LosesOnlyItsTrailingSlash)
{
    // The root becomes the empty string, which is the value chooseLogFolder treats as the root.
    EXPECT_EQ(withoutTrailingSlash("/"), "");
    EXPECT_EQ(withoutTrailingSlash("/home/op/logs/"), "/home/op/logs");
    EXPECT_EQ(withoutTrailingSlash("/home/op/logs"), "/home/op/logs");
    EXPECT_FALSE(currentWorkingDirectory().empty());
}

TEST(WorkingDirectory, TheLogGoesHomeWhenTheStartUpDirectoryIsTheRootOrUnwritable)
{
    // home is made inside the temporary folder, so the cases never touch the real home.
    TempDir dir;
    const std::string home = dir.file("home");
    std::filesystem::create_directory(home);
    struct Case {
        const char* what;
        std::string startup;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"a folder of the user's", dir.path(), dir.path()},
        {"the root, as a desktop menu starts programs", "", home},
        {"a folder that is gone", dir.file("gone"), home},
    };
    // A folder nobody may write into, root included, needs a mount.
    std::filesystem::create_directory(dir.file("read-only"));
    // root ignores permission bits, so only a tmpfs of 4096 bytes mounted read-only makes a folder
    // that no one may write into; without the privilege to mount, this case is skipped with a
    // message instead of failing.
    ScratchTmpfs readOnly;
    if (readOnly.mount(dir.file("read-only"), 4096, true))
        cases.push_back({"a read-only folder", dir.file("read-only"), home});
    else
        std::printf("cannot mount a tmpfs here (not root?): the read-only folder is not tried\n");
    for (const Case& c : cases)
        EXPECT_EQ(defaultLogDirectory(c.startup, home), c.expected) << c.what;
}

TEST(WorkingDirectory, AFallBackSaysWhy)
{
    TempDir dir;
    const std::string home = dir.file("home");
    // nullopt means the start-up folder could not be found at all, which is a different case from
    // "", the root.
    const struct {
        std::optional<std::string> startup;
        std::string path;
        std::string reason;
    } cases[] = {
        {dir.path(), dir.path(), ""},
        {std::string(), home, "le dossier de démarrage est /"},
        {std::nullopt, home, "le dossier de démarrage est introuvable"},
        {dir.file("gone"), home, "le dossier de démarrage " + dir.file("gone") + " : fichier ou périphérique introuvable"},
    };
    for (const auto& c : cases) {
        const LogFolder folder = chooseLogFolder(c.startup, home);
        EXPECT_EQ(folder.path, c.path) << c.startup.value_or("(none)");
        EXPECT_EQ(folder.fallbackReason, c.reason) << c.startup.value_or("(none)");
    }
}

// A process whose start-up folder was removed under it: getcwd fails, and
// the log goes home, not into the root.
TEST(WorkingDirectory, AStartUpFolderRemovedSinceGoesHome)
{
    // Saved so the process can return to it at 273.
    const std::optional<std::string> before = startupDirectory();
    ASSERT_TRUE(before.has_value());
    TempDir dir;
    const std::string gone = dir.file("gone");
    std::filesystem::create_directory(gone);
    // Removing the current folder after entering it leaves the process in a deleted directory,
    // where getcwd fails.
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    std::filesystem::remove(gone);
    const std::optional<std::string> startup = startupDirectory();
    const std::string current = currentWorkingDirectory();
    const LogFolder folder = chooseLogFolder(startup, dir.file("home"));
    // The process goes back to the saved folder before any check, so later tests do not run from a
    // deleted directory.
    ASSERT_EQ(::chdir(before->c_str()), 0);
    // *startup is only printed when the check fails, that is, when a value is there.
    EXPECT_FALSE(startup.has_value()) << *startup;
    EXPECT_EQ(current, "");
    EXPECT_EQ(folder.path, dir.file("home"));
    EXPECT_EQ(folder.fallbackReason, "le dossier de démarrage est introuvable");
}

TEST(WorkingDirectory, HomeIsTheHomeVariableOrThePasswordEntry)
{
    const char* saved = std::getenv("HOME");
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("HOME", "/home/op/", 1);
    EXPECT_EQ(homeDirectory(), "/home/op");
    ::unsetenv("HOME");
    EXPECT_FALSE(homeDirectory().empty());  // from the password database
    // HOME is restored only if it was set before, so an unset HOME stays unset.
    if (saved != nullptr)
        ::setenv("HOME", before.c_str(), 1);
}

}  // namespace
}  // namespace varno::log
