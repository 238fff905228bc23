// Runs the built program as a separate process and collects what it printed.
#include "ProgramRun.h"

#include <QProcess>

namespace programrun {

// Starts the built program, waits for it within a time limit and hands back its exit code and
// output; a program that does not start leaves the Result at its defaults.
QString ProgramPath() {
    return QStringLiteral(MUSICDISC_BINARY_DIR "/musicdisc");
}

Result Run(const QStringList& arguments, int limitMs, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(ProgramPath(), arguments);
    Result result;
    if (!process.waitForStarted(10000)) {
        return result;
    }
    result.Finished = process.waitForFinished(limitMs);
    if (!result.Finished) {
        // Waiting again after the kill lets the process end, so that its exit status is known
        // below.
        process.kill();
        process.waitForFinished(5000);
    }
    // A program that crashed or was killed counts as -1.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = process.readAllStandardOutput().toStdString();
    result.Err = process.readAllStandardError().toStdString();
    return result;
}

} // namespace programrun
