// What the soak needs beside the player: a wrapper's command line split into words, and where the
// kernel puts the core file of a player that dies.
#pragma once

#include <QStringList>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace soak {

// The words of a command line as a POSIX shell splits it, with no shell run and nothing expanded:
// blanks separate words; 'single quotes' keep everything; "double quotes" keep everything but a
// backslash before " \ $ ` or a newline; a backslash outside quotes keeps the next character.
// None when a quote is left open or the line ends in a backslash.
std::optional<QStringList> SplitCommand(const QString& line);

// Where a core file of a process goes, from /proc/sys/kernel/core_pattern.
struct TCoreTarget {
    std::string Pattern;                   // the pattern as the kernel has it
    bool Piped = false;                    // handed to a program ("|..."): no file to look for
    std::filesystem::path Folder;          // the folder the files land in
    std::string Prefix;                    // what their names start with
    std::vector<std::string> AlsoPrefixes; // valgrind writes vgcore.PID in the working folder
};

// The target for a process that runs in workingFolder (a relative pattern is relative to it).
TCoreTarget CoreTarget(const std::string& pattern, const std::filesystem::path& workingFolder);
// The same from the kernel's settings of this machine.
TCoreTarget KernelCoreTarget(const std::filesystem::path& workingFolder);

// Core files of the target written at or after since, oldest first.
std::vector<std::filesystem::path> CoresSince(const TCoreTarget& target,
                                              const std::filesystem::path& workingFolder,
                                              std::filesystem::file_time_type since);

// Lifts the soft core-size limit of the calling process to its hard limit; false when the hard
// limit allows no core at all. Safe between fork and exec.
bool AllowCoreFiles();

} // namespace soak
