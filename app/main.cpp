// Program entry: the command line, then the disc check, the packer or the player's windows.
#include "CommandLine.h"
#include "Commands.h"
#include "CoverArt.h"
#include "DiscCheck.h"
#include "DiscExport.h"
#include "DiscLettering.h"
#include "DiscNew.h"
#include "DiscPack.h"
#include "HeapSettings.h"
#include "HelpPopup.h"
#include "ImagePool.h"
#include "MainWindow.h"
#include "MediaControls.h"
#include "RendererThreads.h"

#include <QApplication>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <unistd.h>

namespace {

// The program's own file, for the archive beside it.
std::string ProgramPath(const char* argument0) {
    std::error_code error;
    // The link names the running file even when the program was started through PATH, where
    // argument 0 may be a bare name. That argument, taken against the working directory, is only
    // the fallback.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        return self.string();
    }
    return std::filesystem::absolute(argument0, error).string();
}

// The status of a command that printed a report or a listing: a report that did not reach its
// reader (a full disk, a closed pipe) is a failure, said in one line.
int Reported(int status) {
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) {
        return status;
    }
    const int error = errno;
    std::cerr << "musicdisc: cannot write to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const TCommandLine line = ParseCommandLine(arguments);
    switch (line.Mode) {
    case TRunMode::BadUsage:
        std::cerr << "musicdisc: " << line.Error << "\nTry 'musicdisc --help' for more.\n";
        return 2;
    case TRunMode::Help:
        std::cout << UsageText();
        return Reported(0);
    case TRunMode::Version:
        std::cout << "musicdisc " << MUSICDISC_VERSION << '\n';
        return Reported(0);
    case TRunMode::New:
    case TRunMode::Add: {
        // The lettering needs Qt's fonts, not a display: the offscreen platform draws it. Qt's
        // remarks on the session (no runtime folder) are no concern of a disc author's.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg) {
                std::cerr << "musicdisc: " << text.toStdString() << '\n';
            }
        });
        InitImageLibrary(); // for the tracks' cover pictures
        int qtArgc = 1;
        QGuiApplication application(qtArgc, argv);
        TQtLettering lettering;
        if (line.Mode == TRunMode::Add) {
            const TAddTracksRequest request{line.Archive, line.Tracks, line.Title, line.Artist};
            return Reported(RunAdd(request, lettering, std::cout, std::cerr));
        }
        const TNewDiscRequest request{line.Archive, line.Tracks, line.Title, line.Artist};
        return Reported(RunNew(request, lettering, std::cout, std::cerr));
    }
    case TRunMode::Export: {
        InitImageLibrary();
        // The cover is drawn with OpenGL, which needs a display; without one the tracks go
        // without it.
        const bool display = std::getenv("DISPLAY") != nullptr ||
                             std::getenv("WAYLAND_DISPLAY") != nullptr ||
                             std::getenv("QT_QPA_PLATFORM") != nullptr;
        if (!display) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg) {
                std::cerr << "musicdisc: " << text.toStdString() << '\n';
            }
        });
        // The cover is drawn with as many rasterizer threads as the window draws with.
        ChooseRasterizerThreads();
        int qtArgc = 1;
        QGuiApplication application(qtArgc, argv);
        const std::string archive =
            line.Archive.empty() ? DefaultArchivePathFor(ProgramPath(argv[0])) : line.Archive;
        TExportRequest request{line.Output, archive, isatty(STDOUT_FILENO) == 1};
        const TCoverDrawer cover = [display, archive](TDisc& disc, std::string& why) {
            if (!display) {
                why = "no display to draw it with OpenGL";
                return std::vector<std::uint8_t>{};
            }
            // The cover the media controls show, from the same cache: drawn once for a disc's
            // content, so that exporting the disc again gives the same bytes (the software
            // renderer's picture of it is not bit for bit the same from process to process).
            const std::string folder = CoverCacheFolder();
            const std::string hash = DiscContentHash(archive);
            if (!folder.empty() && !hash.empty()) {
                std::string cacheWhy;
                const std::string path = CachedCover(
                    folder, hash,
                    [&disc](std::string& drawWhy) { return DrawCoverOffscreen(disc, drawWhy); },
                    cacheWhy);
                std::ifstream file(path, std::ios::binary);
                if (!path.empty() && file) {
                    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
                }
            }
            return DrawCoverOffscreen(disc, why);
        };
        return Reported(RunExport(request, cover, std::cout, std::cerr));
    }
    case TRunMode::Check:
    case TRunMode::Pack:
    case TRunMode::Play:
        break;
    }

    // The image library before any window.
    InitImageLibrary();
    if (line.Mode == TRunMode::Check) {
        const std::string archive =
            line.Archive.empty() ? DefaultArchivePathFor(ProgramPath(argv[0])) : line.Archive;
        return Reported(RunCheck(archive, line.Json, line.Geometry, std::cout));
    }
    if (line.Mode == TRunMode::Pack) {
        return Reported(RunPack(line.Archive, line.Output, line.Force, std::cout, std::cerr));
    }

    KeepFreedMemoryForTheFrames();
    ChooseRasterizerThreads();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("musicdisc"));
    TMainWindow form(line.Archive);
    if (form.StartFailed) {
        return 0;
    }
    THelpPopup help;
    help.hide();
    form.HelpPopup = &help;
    TMediaControls media(form.Session());
    // Quit acts after the request's reply has gone out.
    QObject::connect(
        &media, &TMediaControls::QuitRequested, &form, [&form] { form.FormKeyPress(KeyEscape); },
        Qt::QueuedConnection);
    QObject::connect(&media, &TMediaControls::RaiseRequested, &form, &TMainWindow::Raise);
    form.show();
    return QApplication::exec();
}
