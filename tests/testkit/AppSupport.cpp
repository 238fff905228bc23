// Helpers for the tests that drive the program's windows.
#include "AppSupport.h"

#include <QElapsedTimer>
#include <QThread>

namespace appsupport {

// Keeps one QApplication for the whole process and turns its event loop in short slices while a
// test waits. Both waiting functions call App() first, so a test may wait before anything else has
// created the application.
QApplication& App() {
    static int argc = 1;
    static char name[] = "musicdisc-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    App();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            // The condition is asked once more at the limit, so the result reflects the moment of
            // return.
            return done();
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void ProcessFor(std::chrono::milliseconds span) {
    App();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace appsupport
