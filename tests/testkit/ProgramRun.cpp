// Runs the built program, or a tool, as a separate process and collects what it printed.
#include "ProgramRun.h"

#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace programrun {

namespace {

// QProcess wires a child's standard streams with dup2 onto 0, 1 and 2. When this process was
// started with one of those closed (a CI runner without standard input, say), its own pipes can
// land on those numbers and the child starts with its streams crossed or closed. Holding them
// open on /dev/null from the start keeps every pipe above 2.
[[maybe_unused]] const bool StandardStreamsHeld = [] {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != fd && opened >= 0) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
    return true;
}();

} // namespace

QString ProgramPath() {
    return QStringLiteral(MUSICDISC_BINARY_DIR "/musicdisc");
}

Result Run(const QStringList& arguments, int limitMs, const QProcessEnvironment& environment) {
    return RunTool(ProgramPath(), arguments, limitMs, environment);
}

Result RunTool(const QString& program, const QStringList& arguments, int limitMs,
               const QProcessEnvironment& environment, const std::filesystem::path& folder) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.empty()) {
        process.setWorkingDirectory(QString::fromStdString(folder.string()));
    }
    process.start(program, arguments);
    Result result;
    if (!process.waitForStarted(10000)) {
        return result;
    }
    result.Finished = process.waitForFinished(limitMs);
    if (!result.Finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = process.readAllStandardOutput().toStdString();
    result.Err = process.readAllStandardError().toStdString();
    return result;
}

} // namespace programrun
