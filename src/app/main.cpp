// VARNO: monitor and logger for radio-tag readers.

#include <QApplication>
#include <QFile>
#include <cstdio>

#include "app/application.h"
#include "app/command_line.h"
#include "app/main_window.h"
#include "headless/logger.h"
#include "log/working_directory.h"
#include "overview/overview_view.h"

namespace {

// Writes the text as is in the local 8-bit encoding, with no newline added; every text passed here
// ends its own lines.
void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

}  // namespace

int main(int argc, char* argv[])
{
    using namespace varno::app;

    // Read before anything needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Parsing happens before any application object exists, so help, version and errors work
    // without a display.
    const CommandLine command = parseCommandLine(arguments);
    switch (command.action) {
    case CommandLine::Action::ShowHelp: {
        // Lives only for this case; helpText reads the program's name from it.
        const QCoreApplication core(argc, argv);  // names the program in the usage line
        print(stdout, helpText());
        return 0;
    }
    case CommandLine::Action::ShowVersion:
        print(stdout, versionText());
        return 0;
    case CommandLine::Action::Fail:
        print(stderr, QStringLiteral("varno: %1\nTry 'varno --help' for more information.\n").arg(command.error));
        // Status 2 marks a bad command line, as it does a missing display below.
        return 2;
    case CommandLine::Action::RunHeadless:
        return varno::headless::run(command.headless, stderr);
    case CommandLine::Action::WriteOverview: {
        // A picture, no window: drawn on the platform that needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QGuiApplication application(argc, argv);
        return varno::overview::writeOverviewFile(command.overviewFiles, command.overviewImage, QSize(1600, 600),
                                                  varno::log::systemClock(), stderr);
    }
    case CommandLine::Action::RunWindow:
        break;
    }
    // An explicit -platform takes precedence over QT_QPA_PLATFORM; with -platform offscreen and no
    // DISPLAY, the window still runs.
    if (command.needsDisplay()
        && !displayAvailable(command.platform.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : command.platform,
                             qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        print(stderr, noDisplayText());
        return 2;
    }

    chooseEventDispatcher();
    QApplication application(argc, argv);
    setUpApplication();

    CVARNODlg window;
    // An empty --log-dir keeps the default folder the window set in its constructor.
    if (!command.logDirectory.isEmpty())
        window.workingDirectory = varno::log::withoutTrailingSlash(QFile::encodeName(command.logDirectory).toStdString());
    window.logName = command.logName.toStdString();
    window.mqttCaFile = command.headless.mqttCa;
    switch (command.preselect) {
    case CommandLine::Preselect::Serial:
        window.preselectSerial(QFile::decodeName(QByteArray::fromStdString(command.headless.device)));
        break;
    case CommandLine::Preselect::Tcp:
        window.preselectTcp(command.preselectTcpAddress, command.headless.port);
        break;
    case CommandLine::Preselect::Mqtt:
        window.preselectMqtt(command.headless.mqtt);
        break;
    case CommandLine::Preselect::None:
        break;
    }
    if (!command.replayFiles.empty())
        window.startReplay(command.replayFiles, command.replaySpeed.value_or(1));
    // Returns after done() has hidden the window and the queued OnDestroy has stopped the sources;
    // the exit status is 0 whatever the result.
    window.exec();
    return 0;
}
