// Measures the frame rate of the main window: runs the window on a disc (or on no disc, an
// empty scene) for a while and prints frames a second and the spread of the frame intervals.
//   framerate [ARCHIVE] [SECONDS]
#include "ImagePool.h"
#include "MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string archive = argc > 1 ? argv[1] : "/nonexistent/empty-scene.zip";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    InitImageLibrary();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    TMainWindow form(archive);
    if (form.StartFailed) {
        std::cerr << "start-up failed\n";
        return 1;
    }
    form.show();

    std::vector<qint64> stamps;
    QElapsedTimer clock;
    clock.start();
    std::uint64_t seen = 0;
    // Warm up for half a second, then record when each frame count changes.
    while (clock.elapsed() < 500) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    seen = form.FrameCount;
    const qint64 start = clock.nsecsElapsed();
    const qint64 end = start + static_cast<qint64>(seconds * 1e9);
    while (clock.nsecsElapsed() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (form.FrameCount != seen) {
            seen = form.FrameCount;
            stamps.push_back(clock.nsecsElapsed());
        }
    }
    if (stamps.size() < 2) {
        std::cerr << "no frames\n";
        return 1;
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        intervals.push_back(static_cast<double>(stamps[i] - stamps[i - 1]) / 1e6);
    }
    std::sort(intervals.begin(), intervals.end());
    const double span = static_cast<double>(stamps.back() - stamps.front()) / 1e9;
    std::printf("disc: %s\n", archive.c_str());
    std::printf("frames: %zu in %.2f s = %.1f frames a second\n", intervals.size(), span,
                static_cast<double>(intervals.size()) / span);
    std::printf("frame interval ms: median %.2f, 95th percentile %.2f, max %.2f\n",
                intervals[intervals.size() / 2], intervals[intervals.size() * 95 / 100],
                intervals.back());
    form.close();
    return 0;
}
