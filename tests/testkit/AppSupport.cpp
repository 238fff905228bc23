// Helpers for the tests that drive the program's windows and processes.
#include "AppSupport.h"

#include <QElapsedTimer>
#include <QThread>

namespace appsupport {

namespace {

int ArgumentCount = 1;
char ProgramName[] = "musicdisc-test";
char* Arguments[] = {ProgramName, nullptr};

} // namespace

QApplication& App() {
    static QApplication* app = new QApplication(ArgumentCount, Arguments);
    return *app;
}

QCoreApplication& CoreApp() {
    static QCoreApplication* app = new QCoreApplication(ArgumentCount, Arguments);
    return *app;
}

bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                  std::chrono::milliseconds pause) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return done();
        }
        // Without an application object the thread has no event loop, and this does nothing.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(static_cast<unsigned long>(pause.count()));
    }
    return true;
}

void ProcessFor(std::chrono::milliseconds span) {
    ProcessUntil([] { return false; }, span);
}

} // namespace appsupport
