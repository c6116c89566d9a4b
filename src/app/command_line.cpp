/*
 * Turns the program's arguments into a CommandLine value: describe registers every option on a
 * QCommandLineParser, and parseCommandLine then walks a fixed order of checks, returning early at
 * each decision. Help comes before the duplicate check, which comes before version; --overview or
 * --image ends parsing, and --replay, --log-dir and --name are read before the path splits into
 * the window's preselection or a headless run. The read* helpers fill parts of the CommandLine or
 * its headless options and return an error text, empty when nothing is wrong. Any error becomes
 * Action::Fail carrying that text. helpText rebuilds the same parser, so the help always lists the
 * options parsing accepts.
 */
#include "app/command_line.h"

#include <arpa/inet.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "bus/url.h"
#include "log/minute_file.h"
#include "log/working_directory.h"

namespace varno::app {

namespace {

// The toolkit's options for GUI applications: accepted here, hidden from the
// help, and read by the QApplication itself. Its X11 "-name" is VARNO's own
// --name (the X11 platform still takes it as the window's resource name).
const char* const kToolkitOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "display", "geometry", "style", "stylesheet", "session", "title",
};
// Toolkit options that take no value; they are registered as plain hidden flags.
const char* const kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Platforms that draw without a display server.
const char* const kPlatformsWithoutDisplay[] = {
    "offscreen", "minimal", "minimalegl", "vnc", "linuxfb", "eglfs", "vkkhrdisplay",
};

// The option definitions, built anew for each parse and for the help text so both see the same
// set; names listed first ("h", "v") are the short forms and the last is the long one used in
// error messages.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Display this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Display the version and exit.")};
    QCommandLineOption logDir{
        QStringLiteral("log-dir"),
        QStringLiteral("Write the log files into <DIR>. By default they go to the folder VARNO is started "
                       "from, or to the home folder when that is /, is gone or cannot be written into."),
        QStringLiteral("DIR")};
    QCommandLineOption name{
        QStringLiteral("name"),
        QStringLiteral("Put <NAME> in every log file's name, VARNO_<NAME>_ddmmyyyy_HHhMM.csv: letters, digits, "
                       "'-' and '_', 64 at most. With or without it, a minute's file held by another program "
                       "(another VARNO logging into the same folder) is passed over for the next free name of "
                       "that minute, ..._HHhMM_2.csv, _3 ..."),
        QStringLiteral("NAME")};
    QCommandLineOption headless{
        QStringLiteral("headless"),
        QStringLiteral("Log without a window or a display, from exactly one source (--serial, --tcp, --mqtt or "
                       "--replay), until SIGTERM, SIGINT or SIGHUP (or the end of the logs replayed). Events go to "
                       "standard error, one line each; SIGUSR1 asks for a status line, which also comes every "
                       "minute.")};
    QCommandLineOption serial{QStringLiteral("serial"),
                              QStringLiteral("With --headless: read the serial device <DEVICE>, opened again when "
                                             "it comes back after it disappeared. Without it: the port the "
                                             "window's list starts on."),
                              QStringLiteral("DEVICE")};
    QCommandLineOption baud{QStringLiteral("baud"),
                            QStringLiteral("With --serial: the rate, 9600, 19200, 38400 or 115200 (the default)."),
                            QStringLiteral("RATE")};
    QCommandLineOption tcp{QStringLiteral("tcp"),
                           QStringLiteral("With --headless: connect to the server <HOST:PORT> (a name, an IPv4 "
                                          "address, or an IPv6 address in brackets: [::1]:10001), again after a "
                                          "growing pause (1 to 30 s) when it refuses, leaves or dies. Without it: "
                                          "the window starts on TCP/IP with that address (IPv4) and port."),
                           QStringLiteral("HOST:PORT")};
    QCommandLineOption raw{QStringLiteral("raw"),
                           QStringLiteral("With --headless: log every frame as it came, with its time only (the "
                                          "lines of the window's raw text mode).")};
    QCommandLineOption mqtt{QStringLiteral("mqtt"),
                            QStringLiteral("With --headless: take the frames of reader <NAME> from the broker "
                                           "(mqtt://HOST[:PORT]/NAME, mqtts:// for TLS), with their publisher's "
                                           "arrival times, in a session the broker keeps for a week across "
                                           "restarts. Without it: the window starts on MQTT with that broker "
                                           "and reader; \"Ouvrir\" subscribes."),
                            QStringLiteral("URL")};
    QCommandLineOption publish{QStringLiteral("publish"),
                               QStringLiteral("With --headless and --name: publish every frame logged to the broker "
                                              "<URL> (mqtt://HOST[:PORT], 1883; mqtts://HOST[:PORT], 8883), under "
                                              "varno/<NAME>/; what it has not acknowledged waits on disk in the "
                                              "spool. User name and password from VARNO_MQTT_USERNAME and "
                                              "VARNO_MQTT_PASSWORD only."),
                               QStringLiteral("URL")};
    QCommandLineOption spoolDir{QStringLiteral("spool-dir"),
                                QStringLiteral("With --publish: keep the spool (frames not acknowledged yet, at most "
                                               "1 GiB) in <DIR>/<NAME>; by default in the folder 'spool' beside "
                                               "the log."),
                                QStringLiteral("DIR")};
    QCommandLineOption mqttCa{QStringLiteral("mqtt-ca"),
                              QStringLiteral("With an mqtts:// broker: check its certificate against the "
                                             "authority in <FILE> instead of the system's."),
                              QStringLiteral("FILE")};
    QCommandLineOption filter{QStringLiteral("filter"),
                              QStringLiteral("With --headless: log only the tags from <LO> to <HI>, six "
                                             "hexadecimal digits each, as the window's tag filter does."),
                              QStringLiteral("LO:HI")};
    QCommandLineOption overview{
        QStringLiteral("overview"),
        QStringLiteral("Draw the overview of the log files named after the options (every tag's P1 against the "
                       "time of the whole span) into the picture given by --image, without a display, and exit.")};
    QCommandLineOption replay{
        QStringLiteral("replay"),
        QStringLiteral("Play the log files named after the options as the source, one stream in time order, with "
                       "their recorded times: in the window, or with --headless into a new log (exits 0 at their "
                       "end).")};
    QCommandLineOption speed{QStringLiteral("speed"),
                             QStringLiteral("With --replay: the pace, <N> times the recorded one (1, 10, 100 ...), "
                                            "or max, as fast as possible (the default with --headless; the "
                                            "window starts at 1)."),
                             QStringLiteral("N|max")};
    QCommandLineOption image{QStringLiteral("image"),
                             QStringLiteral("With --overview: the picture to write, <FILE>.png or <FILE>.svg."),
                             QStringLiteral("FILE")};
    QCommandLineOption silence{
        QStringLiteral("silence"),
        QStringLiteral("With --headless: after <SECONDS> without a byte from the source (60 by default; 0: "
                       "never), say 'silent', close the source and open it again."),
        QStringLiteral("SECONDS")};
    QCommandLineOption inventory{
        QStringLiteral("inventory"),
        QStringLiteral("With --headless: write the tags heard (frames, P1, first and last seen) to <FILE> as "
                       "CSV, every minute, at each status line and at the end; the file is replaced whole."),
        QStringLiteral("FILE")};

    // The options that only a headless run takes.
    QList<const QCommandLineOption*> headlessOnly() const
    {
        // Also the order in which describe adds these options, and so their order in the help.
        return {&serial, &baud, &tcp, &mqtt, &raw, &filter, &silence, &inventory, &publish, &spoolDir, &mqttCa};
    }

    // Every option of ours, each of which may be given once.
    QList<const QCommandLineOption*> all() const
    {
        // The list the duplicate check walks; the hidden toolkit options are not in it, so they
        // may be repeated.
        return QList<const QCommandLineOption*>{&help,   &version, &logDir,   &name, &headless,
                                                &replay, &speed,   &overview, &image} +
               headlessOnly();
    }
};


// Registers every option on the parser, ours first and the toolkit's hidden ones last.
void describe(QCommandLineParser& parser, const Options& options)
{
    // "-platform" is one option, as the toolkit reads it, not six letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "VARNO: monitor and logger for radio-tag readers.\n"
        "Listens to a reader's stream on a serial port or as a TCP client, shows and plots its frames\n"
        "and logs them to VARNO_ddmmyyyy_HHhMM.csv (VARNO_<NAME>_ddmmyyyy_HHhMM.csv with --name).\n"
        "The window needs a display; without one, run:\n"
        "xvfb-run varno, or log without a window: varno --headless --tcp 127.0.0.1:10001\n"
        "\n"
        "Exit status: 0 when the run ends normally (the window closed, SIGTERM, SIGINT or SIGHUP\n"
        "with --headless, or the end of the logs it replays), 2 when the command line is refused (an\n"
        "option given twice among others) or there is no display for the window, 3 when a headless run\n"
        "cannot open or write its log, 4 when it cannot read a log it replays, 1 when --overview cannot\n"
        "read a log or write its picture."));
    parser.addOption(options.help);
    parser.addOption(options.version);
    parser.addOption(options.logDir);
    parser.addOption(options.name);
    parser.addOption(options.headless);
    parser.addOption(options.replay);
    parser.addOption(options.speed);
    // Only describes the FILE arguments in the help; the parser returns positional arguments
    // whether or not this is set, and parseCommandLine decides when they are allowed.
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("With --replay or --overview: the log files."),
                                 QStringLiteral("[FILE...]"));
    parser.addOption(options.overview);
    parser.addOption(options.image);
    for (const QCommandLineOption* option : options.headlessOnly())
        parser.addOption(*option);
    // Without these registrations the parser would refuse "-platform offscreen" as an unknown
    // option; the value name only matters internally, since they never show in the help.
    for (const char* name : kToolkitOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // Toolkit flags take no value, so they are registered without a value name.
    for (const char* name : kToolkitFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// --replay FILE... [--speed N|max]: logs that exist, a pace that is one.
QString readReplay(const QCommandLineParser& parser, const Options& options, CommandLine& command)
{
    // The files come from the positional arguments; each must be an existing regular file, checked
    // in order, with the first bad one named in the error.
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return QStringLiteral("--replay needs one or more log files.");
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile())
            return QStringLiteral("The log '%1' does not exist or is not a file.").arg(file);
        // Files are stored in the local 8-bit encoding as std::string; on a later failure the
        // partial list does not matter, because the result is then Fail.
        command.replayFiles.push_back(QFile::encodeName(file).toStdString());
    }
    // replaySpeed stays unset without --speed, which lets the window start at 1 and a headless run
    // default to max.
    if (parser.isSet(options.speed)) {
        const QString text = parser.value(options.speed);
        bool number = false;
        // "max" maps to 0 and means as fast as possible; "10" gives 10, while "0", "-3", "1000001"
        // or "fast" are refused with the text quoted back.
        const int factor = text.toInt(&number);
        if (text == QStringLiteral("max"))
            command.replaySpeed = 0;
        else if (number && factor >= 1 && factor <= 1000000)
            command.replaySpeed = factor;
        else
            return QStringLiteral("--speed takes a factor from 1 to 1000000, or max, not '%1'.").arg(text);
    }
    return {};
}

// The authority --mqtt-ca names, as an absolute path into `path`; what is
// wrong with it ("" when nothing).
QString readAuthority(const QString& given, std::string& path)
{
    // A relative name is resolved against the current folder, so "ca.pem" run from /home/u is
    // stored as /home/u/ca.pem; an empty name is refused before the file is looked at.
    const QFileInfo file(QDir::current(), given);
    if (given.isEmpty() || !file.isFile() || !file.isReadable())
        return QStringLiteral("The authority '%1' is not a file that can be read.").arg(given);
    path = QFile::encodeName(file.absoluteFilePath()).toStdString();
    return {};
}

// --publish, --spool-dir and --mqtt-ca, and the credentials from the
// environment; what is wrong with them ("" when nothing).
QString readBusOptions(const QCommandLineParser& parser, const Options& options, headless::Options& run)
{
    // Needs the source, the mqtt reader and run.logName (taken from --name) to be filled first, so
    // parseCommandLine calls this only after reading them.
    if (parser.isSet(options.publish)) {
        const bus::ParsedUrl url = bus::parseBrokerUrl(parser.value(options.publish).toStdString());
        if (!url.value)
            return QString::fromStdString(url.error) + QLatin1Char('.');
        // The broker is stored before the name checks, but any failure below turns the whole
        // result into Fail anyway.
        run.publish = *url.value;
        // The reader's name on the broker is the one its log files take.
        if (run.logName.empty())
            return QStringLiteral("--publish needs --name NAME: the reader's name on the broker.");
        if (const std::string error = bus::nameError(run.logName); !error.empty())
            return QString::fromStdString(error) + QLatin1Char('.');
        // Refuses a loop: subscribing to reader NAME on a broker and publishing under the same
        // NAME to the same host and port would feed the frames back to their source.
        if (run.source == headless::Options::Source::Mqtt && run.mqtt.name == run.logName &&
            run.mqtt.host == run.publish->host && run.mqtt.port == run.publish->port)
            return QStringLiteral("--publish would send the frames of --mqtt back to where they come from.");
    } else if (parser.isSet(options.spoolDir)) {
        // --spool-dir without --publish is refused before its folder is even looked at.
        return QStringLiteral("--spool-dir goes with --publish.");
    }
    if (parser.isSet(options.spoolDir)) {
        const QString given = parser.value(options.spoolDir);
        if (given.isEmpty())
            return QStringLiteral("--spool-dir needs a folder.");
        // Made absolute and cleaned against the current folder: "spool/../s" run from /home/u
        // gives /home/u/s; the folder's existence is not checked here.
        run.spoolDirectory = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(given))).toStdString();
    }
    if (parser.isSet(options.mqttCa)) {
        std::string authority;
        if (const QString error = readAuthority(parser.value(options.mqttCa), authority); !error.isEmpty())
            return error;
        // TLS may come from either side, so --mqtt-ca is accepted when either the published broker
        // or the subscribed one uses mqtts.
        const bool tls = (run.publish && run.publish->tls) || (run.source == headless::Options::Source::Mqtt && run.mqtt.tls);
        if (!tls)
            return QStringLiteral("--mqtt-ca goes with an mqtts:// broker.");
        run.mqttCa = authority;
    }
    // Read on every headless run, whether or not a broker is used; an unset variable yields an
    // empty string.
    run.mqttUsername = qEnvironmentVariable("VARNO_MQTT_USERNAME").toStdString();
    run.mqttPassword = qEnvironmentVariable("VARNO_MQTT_PASSWORD").toStdString();
    return {};
}

// --serial's device, for the window and for headless alike; what is wrong with it.
QString readDevice(const QCommandLineParser& parser, const Options& options, std::string& device)
{
    // An empty device, as in "--serial=", is refused.
    device = QFile::encodeName(parser.value(options.serial)).toStdString();
    return device.empty() ? QStringLiteral("--serial needs a device, such as /dev/ttyUSB0.") : QString();
}

// --mqtt's broker and reader, for the window and for headless alike; what is wrong with them.
QString readReaderUrl(const QCommandLineParser& parser, const Options& options, bus::BrokerUrl& reader)
{
    // Both the window and the headless path reuse this, so a reader URL is judged by the same
    // rules in either mode.
    const bus::ParsedUrl url = bus::parseReaderUrl(parser.value(options.mqtt).toStdString());
    if (!url.value)
        return QString::fromStdString(url.error) + QLatin1Char('.');
    reader = *url.value;
    return {};
}

// The window's --serial, --tcp or --mqtt (and --mqtt-ca): the source its port
// box starts on; what is wrong with them ("" when nothing).
QString readPreselection(const QCommandLineParser& parser, const Options& options, CommandLine& command)
{
    headless::Options& source = command.headless;
    // Counts the sources named, each of which counts only once because duplicates were already
    // refused.
    const int named = int(parser.isSet(options.serial)) + int(parser.isSet(options.tcp)) + int(parser.isSet(options.mqtt));
    if (named > 1)
        return QStringLiteral("The window starts on one source: --serial DEVICE, --tcp ADDRESS:PORT or --mqtt URL.");
    if (parser.isSet(options.serial)) {
        command.preselect = CommandLine::Preselect::Serial;
        if (QString error = readDevice(parser, options, source.device); !error.isEmpty())
            return error;
    } else if (parser.isSet(options.tcp)) {
        const auto target = headless::parseTcpTarget(parser.value(options.tcp).toStdString());
        if (!target.value)
            return QString::fromStdString(target.error) + QLatin1Char('.');
        in_addr address{};
        // inet_pton with AF_INET returns 1 only for a dotted IPv4 address, so host names and
        // bracketed IPv6 addresses, which are fine headless, are refused here.
        if (::inet_pton(AF_INET, target.value->host.c_str(), &address) != 1)
            return QStringLiteral("The window's --tcp takes a dotted IPv4 address, as its TCP/IP settings do.");
        command.preselect = CommandLine::Preselect::Tcp;
        command.preselectTcpAddress = ntohl(address.s_addr);
        source.port = target.value->port;
    } else if (parser.isSet(options.mqtt)) {
        if (QString error = readReaderUrl(parser, options, source.mqtt); !error.isEmpty())
            return error;
        command.preselect = CommandLine::Preselect::Mqtt;
    }
    if (parser.isSet(options.mqttCa)) {
        if (command.preselect != CommandLine::Preselect::Mqtt || !source.mqtt.tls)
            return QStringLiteral("--mqtt-ca goes with an mqtts:// broker.");
        return readAuthority(parser.value(options.mqttCa), source.mqttCa);
    }
    return {};
}

// --overview FILE... --image OUT (nothing else is read); what is wrong with them.
QString readOverview(const QCommandLineParser& parser, const Options& options, CommandLine& command)
{
    // Reached when either option is set, so --image alone is refused here; all other options are
    // ignored on this path.
    if (!parser.isSet(options.overview))
        return QStringLiteral("--image goes with --overview.");
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return QStringLiteral("--overview needs one or more log files.");
    const QString image = parser.value(options.image);
    // The suffix is lowercased, so OUT.PNG and out.Svg are both accepted; the log files are not
    // checked for existence here, unlike with --replay.
    const QString suffix = QFileInfo(image).suffix().toLower();
    if (suffix != QStringLiteral("png") && suffix != QStringLiteral("svg"))
        return QStringLiteral("--overview needs --image FILE.png or FILE.svg.");
    for (const QString& file : files)
        command.overviewFiles.push_back(QFile::encodeName(file).toStdString());
    command.overviewImage = image;
    return {};
}

}  // namespace

// The order of the checks below decides which error or action wins when several options are given
// together.
CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine command;
    // Each failure returns a copy of the command with its action set to Fail, whatever fields were
    // filled before the failure.
    auto fail = [&command](const QString& error) {
        command.action = CommandLine::Action::Fail;
        command.error = error;
        return command;
    };
    QCommandLineParser parser;
    const Options options;
    describe(parser, options);
    // Fails on unknown options or on an option missing its value, using the parser's own wording.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Checked before the duplicate check, so "--help --help" still shows the help.
    if (parser.isSet(options.help)) {
        command.action = CommandLine::Action::ShowHelp;
        return command;
    }
    // An option given twice (--tcp A --tcp B) is a mistake to point out, not
    // a choice to make for the operator.
    const QStringList given = parser.optionNames();
    // optionNames holds one entry per occurrence, as written, so "-v --version" counts two for
    // version; the error names the long form, the last of the option's names.
    for (const QCommandLineOption* option : options.all()) {
        const auto count = std::count_if(given.begin(), given.end(),
                                         [option](const QString& name) { return option->names().contains(name); });
        if (count > 1)
            return fail(QStringLiteral("--%1 is given more than once.").arg(option->names().constLast()));
    }
    // Comes after the duplicate check, so "--version --tcp a --tcp b" fails instead of printing
    // the version.
    if (parser.isSet(options.version)) {
        command.action = CommandLine::Action::ShowVersion;
        return command;
    }
    // Overview mode wins over everything read after it, headless included.
    if (parser.isSet(options.overview) || parser.isSet(options.image)) {
        if (const QString failure = readOverview(parser, options, command); !failure.isEmpty())
            return fail(failure);
        command.action = CommandLine::Action::WriteOverview;
        return command;
    }
    // Positional arguments are only allowed with --replay, because overview has already returned;
    // for any other run, the first stray argument is named.
    if (parser.isSet(options.replay)) {
        if (const QString error = readReplay(parser, options, command); !error.isEmpty())
            return fail(error);
    } else if (parser.isSet(options.speed)) {
        return fail(QStringLiteral("--speed goes with --replay."));
    } else if (!parser.positionalArguments().isEmpty()) {
        return fail(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
    }
    if (parser.isSet(options.logDir)) {
        const QString given = parser.value(options.logDir);
        const QFileInfo folder(QDir::current(), given);
        // Resolved against the current folder; an empty value is refused explicitly, since it
        // would otherwise name the current folder itself.
        if (given.isEmpty() || !folder.isDir())
            return fail(QStringLiteral("The log folder '%1' does not exist or is not a folder.").arg(given));
        // The path the status line shows: absolute, as the operator can find it.
        command.logDirectory = QDir::cleanPath(folder.absoluteFilePath());
    }
    // The name is kept both for the window (as a QString) and for a headless run.
    if (parser.isSet(options.name)) {
        command.logName = parser.value(options.name);
        // The validation itself is log::isValidLogName; the message quotes its upper bound,
        // kLongestLogName.
        if (!log::isValidLogName(command.logName.toStdString()))
            return fail(QStringLiteral("The name '%1' is not 1 to %2 letters (a-z, A-Z), digits, '-' and '_'.")
                            .arg(command.logName)
                            .arg(log::kLongestLogName));
        command.headless.logName = command.logName.toStdString();
    }
    // The value of the hidden toolkit option "-platform"; it is empty when that option is not
    // given.
    command.platform = parser.value(QStringLiteral("platform"));

    // The window path: only --serial, --tcp, --mqtt and --mqtt-ca are let through, as the source
    // it starts on; --baud, --raw and the others are refused with their first name, as in "--baud
    // goes with --headless".
    if (!parser.isSet(options.headless)) {
        const QList<const QCommandLineOption*> sources = {&options.serial, &options.tcp, &options.mqtt,
                                                          &options.mqttCa};
        for (const QCommandLineOption* option : options.headlessOnly()) {
            if (parser.isSet(*option) && !sources.contains(option))
                return fail(QStringLiteral("--%1 goes with --headless.").arg(option->names().constFirst()));
        }
        if (const QString failure = readPreselection(parser, options, command); !failure.isEmpty())
            return fail(failure);
        return command;
    }

    headless::Options& run = command.headless;
    command.action = CommandLine::Action::RunHeadless;
    const bool serial = parser.isSet(options.serial);
    const bool tcp = parser.isSet(options.tcp);
    const bool mqtt = parser.isSet(options.mqtt);
    const bool replay = parser.isSet(options.replay);
    // --replay counts as a source here, so "--headless --replay a.csv --tcp h:1" is refused.
    if (int(serial) + int(tcp) + int(mqtt) + int(replay) != 1)
        return fail(QStringLiteral("--headless reads exactly one source: --serial DEVICE, --tcp HOST:PORT, "
                                   "--mqtt mqtt://HOST[:PORT]/NAME or --replay FILE..."));
    // Checked before the sources are read, so a bad rate paired with a wrong source reports the
    // pairing rather than the rate.
    if (!serial && parser.isSet(options.baud))
        return fail(QStringLiteral("--baud goes with --serial."));
    if (replay) {
        run.source = headless::Options::Source::Replay;
        run.replayFiles = command.replayFiles;
        // Without --speed, a headless replay runs at 0, as fast as possible.
        run.replaySpeed = command.replaySpeed.value_or(0);
    } else if (serial) {
        run.source = headless::Options::Source::Serial;
        if (QString error = readDevice(parser, options, run.device); !error.isEmpty())
            return fail(error);
        if (parser.isSet(options.baud)) {
            const auto rate = headless::parseBaudRate(parser.value(options.baud).toStdString());
            if (!rate.value)
                return fail(QString::fromStdString(rate.error) + QLatin1Char('.'));
            run.baudRate = *rate.value;
        }
    } else if (mqtt) {
        run.source = headless::Options::Source::Mqtt;
        if (QString error = readReaderUrl(parser, options, run.mqtt); !error.isEmpty())
            return fail(error);
    } else {
        run.source = headless::Options::Source::Tcp;
        const auto target = headless::parseTcpTarget(parser.value(options.tcp).toStdString());
        if (!target.value)
            return fail(QString::fromStdString(target.error) + QLatin1Char('.'));
        run.host = target.value->host;
        run.port = target.value->port;
    }
    // --raw is only a switch; it takes no value to check.
    run.raw = parser.isSet(options.raw);
    if (parser.isSet(options.silence)) {
        const auto silence = headless::parseSilence(parser.value(options.silence).toStdString());
        if (!silence.value)
            return fail(QString::fromStdString(silence.error) + QLatin1Char('.'));
        run.silenceSeconds = *silence.value;
    }
    if (parser.isSet(options.filter)) {
        const auto range = headless::parseFilterRange(parser.value(options.filter).toStdString());
        if (!range.value)
            return fail(QString::fromStdString(range.error) + QLatin1Char('.'));
        run.filterOn = true;
        run.filterLow = range.value->low;
        run.filterHigh = range.value->high;
    }
    // Runs after the source and the name are known, which readBusOptions relies on.
    if (const QString failure = readBusOptions(parser, options, run); !failure.isEmpty())
        return fail(failure);
    if (parser.isSet(options.inventory)) {
        const QString given = parser.value(options.inventory);
        const QFileInfo file(QDir::current(), given);
        // Refused when the name is empty, ends in '/', is an existing folder, or sits in a folder
        // that does not exist: "out/inv.csv" fails when out/ is missing.
        if (given.isEmpty() || given.endsWith(QLatin1Char('/')) || file.isDir() || !file.absoluteDir().exists())
            return fail(QStringLiteral("The inventory file '%1' is not a file in an existing folder.").arg(given));
        run.inventoryPath = QFile::encodeName(file.absoluteFilePath()).toStdString();
    }
    // The log folder: the one named, or the window's default, never the root
    // by accident (a service started in a folder that was removed since).
    if (command.logDirectory.isEmpty()) {
        // An empty path means no usable folder was found; the fallback reason goes into the error
        // and, on success, into the note the run can report.
        const log::LogFolder folder = log::chooseLogFolder();
        if (folder.path.empty())
            return fail(QStringLiteral("No folder for the log files: %1, and the home folder is /; name one with "
                                       "--log-dir.")
                            .arg(QString::fromStdString(folder.fallbackReason)));
        run.logDirectory = folder.path;
        run.logDirectoryNote = folder.fallbackReason;
    } else {
        // The folder named with --log-dir is already absolute and cleaned; here it is only
        // converted to the local 8-bit encoding and stripped of a trailing slash.
        run.logDirectory = log::withoutTrailingSlash(QFile::encodeName(command.logDirectory).toStdString());
    }
    return command;
}

// Builds its own parser through describe, so the help lists exactly the options that parsing
// accepts, hidden ones left out.
QString helpText()
{
    QCommandLineParser parser;
    const Options options;
    describe(parser, options);
    return parser.helpText();
}

QString versionText()
{
    // The version comes from string-literal concatenation with the VARNO_VERSION macro, so it is
    // fixed at compile time.
    return QStringLiteral("varno " VARNO_VERSION "\n");
}

// A display counts as available either when some listed platform needs none, or when DISPLAY or
// WAYLAND_DISPLAY is non-empty.
bool displayAvailable(const QString& platform, const QString& display, const QString& waylandDisplay)
{
    // QT_QPA_PLATFORM may list platforms to try in turn, each with its own
    // parameters after a colon: "offscreen", "xcb;wayland", "vnc:size=800x600".
    for (const QString& entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The text before the first colon, trimmed: "vnc:size=800x600" gives "vnc", which needs no
        // display, while "xcb;wayland" matches nothing and falls through to the variables.
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        for (const char* displayless : kPlatformsWithoutDisplay) {
            if (name == QLatin1String(displayless))
                return true;
        }
    }
    // Only emptiness is checked; a set variable is not checked for a server that actually answers.
    return !display.isEmpty() || !waylandDisplay.isEmpty();
}

QString noDisplayText()
{
    // Ends with a newline, like versionText, so callers can print it as it stands.
    return QStringLiteral("varno: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                          "run it in a desktop session, or on a virtual display: xvfb-run varno\n");
}

}  // namespace varno::app
