/*
 * Splits a wrapper's command line into words, and finds the core files a dead process left. The
 * core search has two steps: a core pattern is turned into a folder and a name prefix, then those
 * folders are listed for matching files that are new enough. The target carries the result of the
 * first step to the second, so both must be given the same working folder. Raising the core limit
 * stands apart and acts on the process that calls it.
 */
#include "SoakSupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace soak {

// One pass with a quote state. A closing quote doesn't end the word, only a blank outside quotes
// does, so a'b c'd gives the single word "ab cd".
std::optional<QStringList> SplitCommand(const QString& line) {
    QStringList words;
    QString word;
    bool inWord = false; // a word has begun, maybe an empty one ('')
    enum class TQuote { None, Single, Double } quote = TQuote::None;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quote == TQuote::Single) {
            if (c == '\'') {
                quote = TQuote::None;
            } else {
                word += c;
            }
            continue;
        }
        if (quote == TQuote::Double) {
            if (c == '"') {
                quote = TQuote::None;
            } else if (c == '\\' && i + 1 < line.size() &&
                       QStringLiteral("\"\\$`\n").contains(line.at(i + 1))) {
                ++i;
                if (line.at(i) != '\n') { // a backslash and a newline join two lines
                    word += line.at(i);
                }
            } else {
                // A backslash before any other character lands here and stays, so "a\b" in double
                // quotes keeps all three characters.
                word += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words << word;
                word.clear();
                inWord = false;
            }
            continue;
        }
        inWord = true;
        if (c == '\'') {
            quote = TQuote::Single;
        } else if (c == '"') {
            quote = TQuote::Double;
        } else if (c == '\\') {
            if (i + 1 == line.size()) {
                return std::nullopt;
            }
            // Stepping past the escaped character keeps the loop from reading it as a quote or
            // blank.
            ++i;
            if (line.at(i) != '\n') {
                word += line.at(i);
            } else {
                // A joined line begins no word by itself: a, blank, backslash, newline, b gives
                // "a" and "b" with no empty word between.
                inWord = !word.isEmpty();
            }
        } else {
            word += c;
        }
    }
    if (quote != TQuote::None) {
        return std::nullopt;
    }
    if (inWord) {
        words << word;
    }
    return words;
}

TCoreTarget CoreTarget(const std::string& pattern, const fs::path& workingFolder) {
    TCoreTarget target;
    target.Pattern = pattern;
    target.AlsoPrefixes = {"vgcore."};
    // Folder and Prefix stay empty here, but AlsoPrefixes is already set, so CoresSince can still
    // find valgrind's files.
    if (pattern.starts_with('|')) {
        target.Piped = true;
        return target;
    }
    // The kernel names the file after the pattern with its %-specifiers filled in; the folder
    // part is taken as it is (a specifier there is left unmatched), the name up to the first one
    // (core_uses_pid appends ".PID" to it).
    const std::string used = pattern.empty() ? std::string("core") : pattern;
    // For "/var/crash/core.%e.%p" the folder is "/var/crash/" and the prefix "core.". Keeping the
    // slash makes "/core" give the root folder, not an empty path that would mean workingFolder.
    const std::size_t slash = used.rfind('/');
    const fs::path folder =
        slash == std::string::npos ? fs::path() : fs::path(used.substr(0, slash + 1));
    const std::string name = slash == std::string::npos ? used : used.substr(slash + 1);
    target.Folder = folder.is_absolute() ? folder
                    : folder.empty()     ? workingFolder
                                         : workingFolder / folder;
    target.Prefix = name.substr(0, name.find('%'));
    return target;
}

TCoreTarget KernelCoreTarget(const fs::path& workingFolder) {
    std::string pattern;
    // If the read fails, pattern stays empty and CoreTarget takes it as "core".
    std::getline(std::ifstream("/proc/sys/kernel/core_pattern"), pattern);
    return CoreTarget(pattern, workingFolder);
}

std::vector<fs::path> CoresSince(const TCoreTarget& target, const fs::path& workingFolder,
                                 fs::file_time_type since) {
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    const auto look = [&](const fs::path& folder, const std::vector<std::string>& prefixes) {
        // With the error code, a folder that can't be opened yields no entries instead of
        // throwing.
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            const bool named = std::any_of(prefixes.begin(), prefixes.end(),
                                           [&](const auto& p) { return name.starts_with(p); });
            // On failure this returns the earliest possible time, which the comparison with since
            // then turns down.
            const fs::file_time_type written = entry.last_write_time(error);
            if (named && entry.is_regular_file(error) && !error && written >= since &&
                std::none_of(found.begin(), found.end(),
                             [&](const auto& seen) { return seen.second == entry.path(); })) {
                found.emplace_back(written, entry.path());
            }
        }
    };
    if (!target.Piped) {
        look(target.Folder, {target.Prefix});
    }
    look(workingFolder, target.AlsoPrefixes);
    // Pairs sort by time first, then by path when times are equal.
    std::sort(found.begin(), found.end());
    std::vector<fs::path> paths;
    for (const auto& [written, path] : found) {
        paths.push_back(path);
    }
    return paths;
}

bool AllowCoreFiles() {
    rlimit limit{};
    if (getrlimit(RLIMIT_CORE, &limit) != 0) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max;
    // A hard limit of 0 can be set without error yet permits no core, hence the second test.
    return setrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_max != 0;
}

} // namespace soak
