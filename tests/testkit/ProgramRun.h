// Runs the built program, or a tool the tests use, as a separate process and collects what it
// printed.
#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <filesystem>
#include <string>

namespace programrun {

struct Result {
    int ExitCode = -1; // -1 when it did not end on its own
    bool Finished = false;
    std::string Out;
    std::string Err;

    bool Succeeded() const { return Finished && ExitCode == 0; }
};

// The program file built beside the tests.
QString ProgramPath();

// Runs the program to its end (at most limitMs milliseconds; it is killed after that).
Result Run(const QStringList& arguments, int limitMs = 60000,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Runs another program the same way, in the given working folder if one is named.
Result RunTool(const QString& program, const QStringList& arguments, int limitMs = 60000,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               const std::filesystem::path& folder = {});

} // namespace programrun
