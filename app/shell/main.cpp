// Plenwick: turns a pile of PDFs, photos and scans into one indexed bundle PDF.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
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

// A display is named: by the environment, or by Qt's own -platform option.
bool displayNamed(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "-platform" || a == "--platform" || a.starts_with("-platform=") || a.starts_with("--platform="))
            return true;
    }
    return false;
}

// True when the command line asks only for text (--version, --help) or is
// wrong: it is answered on the terminal, with no window and so without a
// display. A command line the parser cannot read may hold Qt's own options
// (-style, -platform, …), which only QApplication takes out: where a display
// is named it is read after them, as for any window.
bool answersOnTheTerminal(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments)) return !displayNamed(argc, argv);
    return parser.isSet(QStringLiteral("version")) || parser.isSet(QStringLiteral("help")) ||
           parser.isSet(QStringLiteral("help-all"));
}

}  // namespace

int main(int argc, char** argv) {
    if (answersOnTheTerminal(argc, argv)) {
        QCoreApplication terminal(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Plenwick"));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(base::version));
        QCommandLineParser parser;
        describe(parser);
        parser.process(terminal);  // prints and exits
        return 0;
    }
    QApplication app(argc, argv);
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
