// Plenwick: turns a pile of PDFs, photos and scans into one indexed bundle PDF.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PlenwickApplication.h"
#include "SingleInstance.h"
#include "app/backend/CoreBackend.h"
#include "base/Version.h"
#include "quorvane/MoreAppsListView.h"
#include "quorvane/MoreAppsWindow.h"
#include "tollbrook/UpdateBannerController.h"

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Builds one indexed bundle PDF from many documents."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("PDFs, photos, folders or a project to open."),
                                 QStringLiteral("[files...]"));
}

// Qt's own options, which QGuiApplication and QApplication take out of the
// command line before the program reads it (also written with two dashes):
// whether each takes a value. Only -style and -stylesheet may be written
// with "=" ("-style=Fusion"), as Qt reads them.
struct QtOption {
    std::string_view name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"style", true},          {"stylesheet", true},    {"platform", true},   {"platformpluginpath", true},
    {"platformtheme", true},  {"plugin", true},        {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},   {"session", true},       {"display", true},    {"geometry", true},
    {"title", true},          {"icon", true},          {"name", true},       {"visual", true},
    {"reverse", false},       {"widgetcount", false},  {"nograb", false},    {"dograb", false},
};

// The command line as the program reads it: Qt's own options (and their
// values) left out. Answering on the terminal, no QApplication takes them
// out; they would otherwise read as a run of one-letter options ("-style":
// s, t, y, l, e).
QStringList withoutQtOptions(int argc, char** argv) {
    QStringList out;
    if (argc > 0) out << QString::fromLocal8Bit(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string_view name(argv[i]);
        if (name.starts_with("--")) name.remove_prefix(2);
        else if (name.starts_with("-")) name.remove_prefix(1);
        else name = {};
        const auto equals = name.find('=');
        const bool joined = equals != std::string_view::npos;
        if (joined) name = name.substr(0, equals);
        const QtOption* qt = nullptr;
        for (const QtOption& o : qtOptions)
            if (!name.empty() && o.name == name && (!joined || name == "style" || name == "stylesheet")) qt = &o;
        if (name == "qmljsdebugger" && joined) continue;
        if (!qt) {
            out << QString::fromLocal8Bit(argv[i]);
            continue;
        }
        if (qt->takesValue && !joined) ++i;  // its value goes with it
    }
    return out;
}

// A display is named: by the environment, or by Qt's own -platform option.
bool displayNamed(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "-platform" || a == "--platform") return true;
    }
    return false;
}

// What the program says when it has no display to show its window on: what
// scripts/run.sh says, with the way to get one.
void tellNoDisplay(const char* found) {
    std::fprintf(stderr,
                 "%s: start Plenwick from a desktop session,\n"
                 "or try it under a virtual display: xvfb-run -a plenwick [files...]\n",
                 found);
}

// While QApplication connects to the display: a display named but not
// reached (no server at DISPLAY, say) is Qt's fatal error, which aborts with
// advice about reinstalling. It is told as a missing display instead.
QtMessageHandler qtHandler = nullptr;
void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        if (qtHandler) qtHandler(type, context, message);
        return;
    }
    const QByteArray display = qgetenv("WAYLAND_DISPLAY").isEmpty() ? qgetenv("DISPLAY") : qgetenv("WAYLAND_DISPLAY");
    const std::string found = display.isEmpty() ? std::string("Couldn\u2019t open a window on the display")
                                                : "Couldn\u2019t open a window on the display \u201C" +
                                                      display.toStdString() + "\u201D";
    tellNoDisplay(found.c_str());
    std::_Exit(1);
}

// True when the command line asks only for text (--version, --help) or is
// wrong: it is answered on the terminal, with no window and so without a
// display.
bool answersOnTheTerminal(const QStringList& arguments) {
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments)) return true;
    return parser.isSet(QStringLiteral("version")) || parser.isSet(QStringLiteral("help")) ||
           parser.isSet(QStringLiteral("help-all"));
}

}  // namespace

int main(int argc, char** argv) {
    const QStringList arguments = withoutQtOptions(argc, argv);
    if (answersOnTheTerminal(arguments)) {
        QCoreApplication terminal(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Plenwick"));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(base::version));
        QCommandLineParser parser;
        describe(parser);
        parser.process(arguments);  // prints and exits
        return 0;
    }
    if (!displayNamed(argc, argv)) {
        tellNoDisplay("No display found (DISPLAY or WAYLAND_DISPLAY)");
        return 1;
    }
    qtHandler = qInstallMessageHandler(startupMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(qtHandler);
    Q_INIT_RESOURCE(shell);
    QApplication::setApplicationName(QStringLiteral("Plenwick"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Plenwick"));
    QApplication::setOrganizationName(QStringLiteral("Plenwick"));
    QApplication::setApplicationVersion(QString::fromLatin1(base::version));
    QGuiApplication::setDesktopFileName(QStringLiteral("plenwick"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("plenwick"), QIcon(QStringLiteral(":/plenwick.svg"))));

    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    QStringList files;
    for (const QString& f : parser.positionalArguments()) files << QFileInfo(f).absoluteFilePath();

    plenwick::app::SingleInstance instance(plenwick::app::SingleInstance::defaultName());
    if (!instance.listen()) {
        if (instance.forward(files)) return 0;
        // Nobody answered: go on as the only instance.
    }

    plenwick::app::PlenwickApplication shell;
    shell.setSingleInstance(&instance);
    // The catalogue of other apps: its window (Help ▸ More Apps…) and the
    // Settings window's tab. Nothing is fetched until one of them is shown.
    const auto moreApps = quorvane::MoreAppsConfig::forThisProcess("plenwick", "com.varnhollow.Plenwick");
    shell.hooks().moreApps = [moreApps, &shell] { quorvane::showMoreAppsWindow(moreApps, shell.window()); };
    shell.moreAppsView = [moreApps](QWidget* parent) -> QWidget* {
        return new quorvane::MoreAppsListView(moreApps, parent);
    };
    QObject::connect(&instance, &plenwick::app::SingleInstance::received, &shell,
                     &plenwick::app::PlenwickApplication::openFilesWhenIdle);
    shell.start();
    // Launching has finished: the update layer starts (it sends nothing now).
    // A build without an update feed has no updater and no Check for Updates….
    if (tollbrook::hasBuiltInFeed()) {
        // An installed update quits the application's way (its question
        // first, from the event loop once the update's own message is up);
        // the new copy starts only once this instance has stopped listening.
        QPointer<plenwick::app::PlenwickApplication> self(&shell);
        tollbrook::setApplicationQuit(
            {[self](const QString& program) { return self && self->relaunchWhenQuitting(program); },
             [self] {
                 if (self)
                     QTimer::singleShot(0, self.data(), [self] {
                         if (self) self->quit();
                     });
             }});
        tollbrook::Updater::shared();
        shell.hooks().checkForUpdates = [] { tollbrook::Updater::shared().checkForUpdates(); };
    }
    if (!files.isEmpty()) shell.openFilesWhenIdle(files);
    const int code = app.exec();
    // Quitting cancelled the work under way. A worker still busy after a
    // moment is in a step it cannot leave (writing a large bundle, opening a
    // large preview); its result is not wanted, so the process ends without
    // it (settings and files are already written). The moment is short: the
    // whole quit stays well within a second.
    if (!shell.finishQuitting(300)) std::_Exit(code);
    return code;
}
