// Helpers for the tests that drive the program's windows and processes: one application object
// per test program, and waiting while the event loop runs.
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace appsupport {

// The test program's application object, created on first use.
QApplication& App();
// The application object of a test program without a display; a program uses App() or this.
QCoreApplication& CoreApp();

// Checks done() until it holds or the time is up, running the thread's event loop in between
// where it has one, and resting pause between checks (a longer one for checks that start a
// tool or read a growing file); returns done(). The one way the tests wait.
bool ProcessUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000),
                  std::chrono::milliseconds pause = std::chrono::milliseconds(1));

// Runs the event loop for the given time.
void ProcessFor(std::chrono::milliseconds span);

} // namespace appsupport
