// The command line: the real executable's answers to --help, --version and a
// missing display (exit statuses and texts), and the reading of the options.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "app/command_line.h"
#include "support/temp_dir.h"

namespace varno::testing {
namespace {

using app::CommandLine;

// The result of one run: status stays -1 when the process timed out or did not exit normally.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the real varno with `arguments` in an environment without any display.
Outcome runVarno(const QStringList& arguments, const QMap<QString, QString>& extraEnvironment = {})
{
    // Starts from the test's own environment with the display variables and the platform choice
    // removed, so every run begins with no display; extraEnvironment then adds exactly what a case
    // needs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
        environment.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VARNO_EXECUTABLE), arguments);
    Outcome run;
    // A run that takes over a minute is killed and reported with status -1 and empty outputs.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash leaves status at -1, so it never matches an expected exit code of 0 or 2.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay)
{
    // The short and long forms must give the same help.
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Outcome run = runVarno({option});
        EXPECT_EQ(run.status, 0) << option.toStdString();
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: "))) << run.out.toStdString();
        // The help must name both informational options, the log folder option with its argument,
        // and the virtual-display way to run the program.
        for (const char* part : {"--help", "--version", "--log-dir <DIR>", "xvfb-run varno"})
            EXPECT_TRUE(run.out.contains(QString::fromLatin1(part))) << part;
        // The toolkit's options are passed on, not offered.
        EXPECT_FALSE(run.out.contains(QStringLiteral("platform")));
        // Help goes entirely to standard output, with nothing on standard error.
        EXPECT_EQ(run.err, "");
    }
    for (const QString& option : {QStringLiteral("--version"), QStringLiteral("-v")}) {
        const Outcome run = runVarno({option});
        EXPECT_EQ(run.status, 0);
        // The version line is exactly the program name, the configured project version and a
        // newline.
        EXPECT_EQ(run.out, QStringLiteral("varno " VARNO_PROJECT_VERSION "\n"));
        EXPECT_EQ(run.err, "");
    }
}

TEST(CommandLine, WithoutADisplayOneLineSaysHowToRunIt)
{
    // One line on standard error, the same for every case below, with exit status 2 and nothing on
    // standard output.
    const QString expected = QStringLiteral(
        "varno: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
        "run it in a desktop session, or on a virtual display: xvfb-run varno\n");
    // Nothing set, or a platform that needs a display server.
    for (const QMap<QString, QString>& environment :
         {QMap<QString, QString>{}, QMap<QString, QString>{{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}},
          QMap<QString, QString>{{QStringLiteral("DISPLAY"), QString()}}}) {
        // DISPLAY set to an empty string is expected to count as not set.
        const Outcome run = runVarno({}, environment);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, expected);
    }
    // The same with a log folder: the folder is fine, the display is missing.
    TempDir dir;
    const Outcome run = runVarno({QStringLiteral("--log-dir"), QString::fromStdString(dir.path())});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, expected);
}

TEST(CommandLine, MistakesAreToldWithStatusTwo)
{
    // Each case pairs arguments with the first error line; an unknown option is named without its
    // dashes, and a given value is shown in single quotes.
    const struct {
        QStringList arguments;
        const char* error;
    } cases[] = {
        {{QStringLiteral("--bogus")}, "varno: Unknown option 'bogus'.\n"},
        {{QStringLiteral("file.csv")}, "varno: Unexpected argument 'file.csv'.\n"},
        {{QStringLiteral("--log-dir")}, "varno: Missing value after '--log-dir'.\n"},
        {{QStringLiteral("--log-dir"), QStringLiteral("/nonexistent/folder")},
         "varno: The log folder '/nonexistent/folder' does not exist or is not a folder.\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = runVarno(c.arguments);
        EXPECT_EQ(run.status, 2) << c.error;
        // Every mistake ends with the same hint line after its own message.
        EXPECT_EQ(run.err, QString::fromUtf8(c.error) + QStringLiteral("Try 'varno --help' for more information.\n"));
        EXPECT_EQ(run.out, "");
    }
}

TEST(CommandLine, OptionsAreRead)
{
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    struct Case {
        QStringList arguments;
        CommandLine::Action action;
        QString logDirectory;
        QString platform;
    };
    // A path relative to the test's current folder, which the parser is expected to turn back into
    // the absolute folder.
    const QString relative = QDir::current().relativeFilePath(folder);
    // The cases cover no options, the folder as a separate value or after '=', a trailing slash
    // dropped, the root kept as '/', toolkit options passed through with -platform read, --help
    // winning over a later bad folder, --version, and an unknown short option.
    const Case cases[] = {
        {{}, CommandLine::Action::RunWindow, QString(), QString()},
        {{QStringLiteral("--log-dir"), folder}, CommandLine::Action::RunWindow, folder, QString()},
        {{QStringLiteral("--log-dir=") + folder + QStringLiteral("/")}, CommandLine::Action::RunWindow, folder, QString()},
        // A relative folder is shown as the operator can find it again: whole.
        {{QStringLiteral("--log-dir"), relative}, CommandLine::Action::RunWindow, folder, QString()},
        {{QStringLiteral("--log-dir"), QStringLiteral("/")}, CommandLine::Action::RunWindow, QStringLiteral("/"), QString()},
        // The toolkit's options pass.
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse")},
         CommandLine::Action::RunWindow, QString(), QStringLiteral("offscreen")},
        {{QStringLiteral("--help"), QStringLiteral("--log-dir"), QStringLiteral("/nonexistent")},
         CommandLine::Action::ShowHelp, QString(), QString()},
        {{QStringLiteral("--version")}, CommandLine::Action::ShowVersion, QString(), QString()},
        {{QStringLiteral("-x")}, CommandLine::Action::Fail, QString(), QString()},
    };
    for (const Case& c : cases) {
        // parseCommandLine takes the program name first, as argv would give it.
        const CommandLine command = app::parseCommandLine(QStringList{QStringLiteral("varno")} + c.arguments);
        const std::string trace = c.arguments.join(' ').toStdString();
        EXPECT_EQ(command.action, c.action) << trace;
        EXPECT_EQ(command.logDirectory, c.logDirectory) << trace;
        EXPECT_EQ(command.platform, c.platform) << trace;
        // Only running the window needs a display; help, version and failures must not.
        EXPECT_EQ(command.needsDisplay(), c.action == CommandLine::Action::RunWindow) << trace;
    }
}

// --name, for the window and headless alike; the toolkit's X11 "-name" is the same option.
TEST(CommandLine, TheLogNameIsReadForBothModesAndCheckedOnce)
{
    const QString tcp = QStringLiteral("--tcp=127.0.0.1:1");
    const QString headless = QStringLiteral("--headless");
    // The accepted names use letters, digits, '-' and '_'; the rejected ones are a path, a space,
    // an empty value, 65 characters and accented letters.
    const struct {
        QStringList arguments;
        CommandLine::Action action;
        const char* name;
    } cases[] = {
        {{QStringLiteral("--name"), QStringLiteral("dock1")}, CommandLine::Action::RunWindow, "dock1"},
        {{QStringLiteral("-name"), QStringLiteral("Dock-1_b")}, CommandLine::Action::RunWindow, "Dock-1_b"},
        {{headless, tcp, QStringLiteral("--name=dock2")}, CommandLine::Action::RunHeadless, "dock2"},
        {{headless, tcp}, CommandLine::Action::RunHeadless, ""},
        {{QStringLiteral("--name"), QStringLiteral("../etc")}, CommandLine::Action::Fail, ""},
        {{headless, tcp, QStringLiteral("--name"), QStringLiteral("dock 1")}, CommandLine::Action::Fail, ""},
        {{headless, tcp, QStringLiteral("--name=")}, CommandLine::Action::Fail, ""},
        {{QStringLiteral("--name"), QString(65, QLatin1Char('a'))}, CommandLine::Action::Fail, ""},
        {{QStringLiteral("--name"), QStringLiteral("d\u00e9p\u00f4t")}, CommandLine::Action::Fail, ""},
    };
    for (const auto& c : cases) {
        const CommandLine command = app::parseCommandLine(QStringList{QStringLiteral("varno")} + c.arguments);
        const std::string trace = c.arguments.join(' ').toStdString();
        EXPECT_EQ(command.action, c.action) << trace;
        // Every rejected name gives the same message around the quoted name, whatever the mode.
        if (c.action == CommandLine::Action::Fail) {
            EXPECT_TRUE(command.error.startsWith(QStringLiteral("The name '"))) << command.error.toStdString();
            EXPECT_TRUE(command.error.endsWith(QStringLiteral("' is not 1 to 64 letters (a-z, A-Z), digits, '-' and '_'.")))
                << command.error.toStdString();
            continue;
        }
        // An accepted name reaches both the window's field and the headless settings; with no
        // --name, both are empty.
        EXPECT_EQ(command.logName.toStdString(), c.name) << trace;
        EXPECT_EQ(command.headless.logName, c.name) << trace;
    }
    // The real executable rejects 'a/b' with status 2 and the same message, followed by the hint
    // line.
    const Outcome run = runVarno({headless, tcp, QStringLiteral("--name"), QStringLiteral("a/b")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, QStringLiteral("varno: The name 'a/b' is not 1 to 64 letters (a-z, A-Z), digits, '-' and '_'.\n"
                                      "Try 'varno --help' for more information.\n"));
}

// Headless without --log-dir takes the window's default folder, and says why
// when that is not the start-up folder; never the root by accident.
TEST(CommandLine, AHeadlessRunStartedInAFolderRemovedSinceLogsHome)
{
    const QString before = QDir::currentPath();
    const QByteArray savedHome = qgetenv("HOME");
    TempDir dir;
    // Two folders inside the temporary one: 'gone' becomes the current folder and is then removed,
    // and 'home' is used as HOME.
    const QString gone = QString::fromStdString(dir.file("gone"));
    const QString home = QString::fromStdString(dir.file("home"));
    ASSERT_TRUE(QDir().mkdir(gone));
    ASSERT_TRUE(QDir().mkdir(home));
    const QStringList arguments = {QStringLiteral("varno"), QStringLiteral("--headless"), QStringLiteral("--tcp=127.0.0.1:1")};

    ASSERT_TRUE(QDir::setCurrent(gone));
    // Removing the current folder leaves the process in a folder that no longer exists, which is
    // the case under test.
    ASSERT_TRUE(QDir().rmdir(gone));
    qputenv("HOME", home.toLocal8Bit());
    const CommandLine removed = app::parseCommandLine(arguments);
    // The same start with HOME set to the root, which must not be taken as the log folder.
    qputenv("HOME", "/");
    const CommandLine homeIsRoot = app::parseCommandLine(arguments);
    // Both are restored before the expectations below, so a failing check still leaves later tests
    // with the usual folder and HOME.
    ASSERT_TRUE(QDir::setCurrent(before));
    qputenv("HOME", savedHome);

    ASSERT_EQ(removed.action, CommandLine::Action::RunHeadless) << removed.error.toStdString();
    EXPECT_EQ(removed.headless.logDirectory, home.toStdString());
    EXPECT_EQ(removed.headless.logDirectoryNote, "le dossier de démarrage est introuvable");
    EXPECT_EQ(homeIsRoot.action, CommandLine::Action::Fail);
    EXPECT_EQ(homeIsRoot.error, QStringLiteral("No folder for the log files: le dossier de démarrage est introuvable, "
                                               "and the home folder is /; name one with --log-dir."));

    // Started in a folder that takes the logs: that folder, nothing to say.
    const CommandLine here = app::parseCommandLine(arguments);
    // Back in a real folder, a headless run logs to the current folder with no note.
    EXPECT_EQ(here.headless.logDirectory, QDir::currentPath().toStdString());
    EXPECT_EQ(here.headless.logDirectoryNote, "");
}

TEST(CommandLine, ADisplayOrAPlatformWithoutOneLetsTheWindowStart)
{
    // Each case gives the platform, DISPLAY, WAYLAND_DISPLAY, and whether the window can start.
    const struct {
        const char* platform;
        const char* display;
        const char* wayland;
        bool available;
    } cases[] = {
        {"", "", "", false},
        {"", ":0", "", true},
        {"", "", "wayland-0", true},
        {"xcb", "", "", false},
        {"offscreen", "", "", true},
        {"minimal", "", "", true},
        {"vnc:size=800x600", "", "", true},
        {"xcb;offscreen", "", "", true},
        {"wayland;xcb", "", "", false},
        {"linuxfb", "", "", true},
        {"eglfs", "", "", true},
    };
    // An empty platform needs DISPLAY or WAYLAND_DISPLAY, and xcb alone needs a display too, while
    // offscreen, minimal, vnc with its options, linuxfb and eglfs do not. Of the two lists,
    // 'xcb;offscreen' is expected to start and 'wayland;xcb' is not.
    for (const auto& c : cases)
        EXPECT_EQ(app::displayAvailable(QString::fromLatin1(c.platform), QString::fromLatin1(c.display),
                                        QString::fromLatin1(c.wayland)),
                  c.available)
            << c.platform << " / " << c.display << " / " << c.wayland;
}

}  // namespace
}  // namespace varno::testing
