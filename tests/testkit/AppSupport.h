// Helpers for the tests that drive the program's windows: one application object per test
// program and waiting on the event loop.
#pragma once

#include <QApplication>

#include <chrono>
#include <functional>

namespace appsupport {

// The test program's application object, created on first use.
QApplication& App();

// Runs the event loop until done() holds or the time is up; returns done().
bool ProcessUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Runs the event loop for the given time.
void ProcessFor(std::chrono::milliseconds span);

} // namespace appsupport
