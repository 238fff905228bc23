// Runs the built program as a separate process and collects what it printed.
#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <string>

namespace programrun {

struct Result {
    int ExitCode = -1;
    bool Finished = false;
    std::string Out;
    std::string Err;
};

// The program file built beside the tests.
QString ProgramPath();

// Runs the program to its end (at most limitMs milliseconds; it is killed after that).
Result Run(const QStringList& arguments, int limitMs = 60000,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

} // namespace programrun
