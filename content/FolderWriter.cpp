// The folder writer: a temporary folder of this process's own, then renames.
#include "FolderWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The folder's path without trailing slashes ("disc/" and "disc" are the same folder).
fs::path FolderPath(const std::string& folder) {
    std::string path = folder;
    // Stops at one character, so "/" stays the root instead of becoming empty. Without the
    // trimming, "disc/" would have "disc" as its parent path and an empty file name, and
    // WriteFolder would build its temporary folder from the wrong parts.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return fs::path(path);
}

std::string Why(int error) {
    // Zero stands for no known reason and adds nothing, so callers can append the result
    // unconditionally.
    return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

// A new folder of a name of its own in parent, with the permissions a new folder gets (mkdir
// applies the umask); empty when none can be made.
fs::path MakeTemporaryFolder(const fs::path& parent, const std::string& stem, int& error) {
    std::random_device entropy;
    // The process id is mixed in so that two processes still draw different names should
    // random_device give both the same values.
    std::mt19937_64 random((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
                           static_cast<std::uint64_t>(getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Sixteen hexadecimal digits for the 64-bit number, and the closing NUL.
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const fs::path candidate = parent / (stem + suffix);
        // mkdir tests and claims the name in one step. Only a taken name is worth another draw;
        // any other error ends the attempts at once.
        if (mkdir(candidate.c_str(), 0777) == 0) {
            return candidate;
        }
        if (errno != EEXIST) {
            error = errno;
            return {};
        }
    }
    error = EEXIST;
    return {};
}

// Writes bytes to a new file; false with errno's value in error when any of it fails.
bool WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes,
               const std::function<bool()>& cancelled, int& error) {
    // O_EXCL refuses an existing name, so two entries of the same Name in one list end as a write
    // error instead of the second replacing the first.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error = errno;
        return false;
    }
    std::size_t done = 0;
    // Writing in blocks of 1 MiB lets cancelled be asked in between: 2.5 MiB written without short
    // writes asks three times. An empty file skips the loop and does not ask at all.
    constexpr std::size_t Block = 1 << 20;
    while (done < bytes.size()) {
        if (cancelled && cancelled()) {
            close(descriptor);
            // WriteFolder tells a cancellation from a failed write by asking cancelled again, not
            // by this value, so cancelled has to keep answering true once it has.
            error = EINTR;
            return false;
        }
        const ssize_t wrote =
            write(descriptor, bytes.data() + done, std::min(Block, bytes.size() - done));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A write of zero bytes sets no errno, so EIO stands in. The reason is stored before
            // close, which may overwrite errno.
            error = wrote < 0 ? errno : EIO;
            close(descriptor);
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Some file systems report a failed write only here, so the file counts as complete only once
    // close succeeds.
    if (close(descriptor) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool PlainName(const std::string& name) {
    // A slash would lead out of the folder the name is joined to, and a NUL would cut the name
    // short at c_str().
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::string FolderRefusal(const std::string& folder) {
    const fs::path target = FolderPath(folder);
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            return "\"" + folder + "\" exists and is not a folder";
        }
        fs::directory_iterator entries(target, error);
        if (error) {
            return "cannot read the folder \"" + folder + "\"" + Why(error.value());
        }
        if (entries != fs::directory_iterator()) {
            return "the folder \"" + folder + "\" is not empty";
        }
        return {};
    }
    // fs::status follows links, so a dangling link looked absent above; symlink_status sees the
    // link itself.
    if (fs::exists(fs::symlink_status(target, error))) {
        return "\"" + folder + "\" is a symbolic link that leads nowhere";
    }
    // A bare "disc" has no parent path and belongs to the current folder.
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(parent, error)) {
        return "the folder \"" + parent.string() + "\" that would hold \"" + folder +
               "\" does not exist";
    }
    return {};
}

std::string WriteFolder(const std::string& folder, const std::vector<TFolderFile>& files,
                        const std::function<bool()>& cancelled) {
    if (std::string refusal = FolderRefusal(folder); !refusal.empty()) {
        return refusal;
    }
    // All names are checked before anything is created, so a refusal here leaves no trace on disk.
    for (const TFolderFile& file : files) {
        if (!PlainName(file.Name)) {
            return "\"" + file.Name + "\" is not a plain file name";
        }
    }
    const fs::path target = FolderPath(folder);
    std::error_code status;
    const bool fill = fs::is_directory(target, status);
    // The temporary folder sits next to where its contents will go because rename and link do not
    // cross file systems. For a missing "music/disc", parent is "music" and the name is
    // ".disc.musicdisc-new-" plus the random digits.
    const fs::path parent =
        fill ? target : (target.has_parent_path() ? target.parent_path() : fs::path("."));
    const std::string stem =
        fill ? ".musicdisc-new-" : "." + target.filename().string() + ".musicdisc-new-";
    int error = 0;
    const fs::path temporary = MakeTemporaryFolder(parent, stem, error);
    if (temporary.empty()) {
        return "cannot make a folder in \"" + parent.string() + "\"" + Why(error);
    }
    std::vector<fs::path> moved; // files already in folder, when it was there before
    // Undoes everything made so far and hands the message back. Callers build the message first,
    // so errno is read before the removals can change it.
    auto fail = [&](const std::string& what) {
        for (const fs::path& path : moved) {
            std::remove(path.c_str());
        }
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        return what;
    };
    for (const TFolderFile& file : files) {
        if (!WriteFile(temporary / file.Name, file.Bytes, cancelled, error)) {
            if (cancelled && cancelled()) {
                return fail("interrupted; nothing written");
            }
            return fail("cannot write \"" + (target / file.Name).string() + "\"" + Why(error));
        }
    }
    // The last time cancelled is asked: once moving starts, it runs to its end or to an error.
    if (cancelled && cancelled()) {
        return fail("interrupted; nothing written");
    }
    if (!fill) {
        // Where the folder appeared meanwhile, the rename fails or finds it empty.
        if (std::rename(temporary.c_str(), target.c_str()) != 0) {
            return fail("cannot rename the new folder to \"" + folder + "\"" + Why(errno));
        }
        return {};
    }
    for (const TFolderFile& file : files) {
        const fs::path to = target / file.Name;
        // A file that appeared meanwhile is never replaced: link fails where the name is taken.
        // File systems without hard links get a rename where the name is free.
        const fs::path from = temporary / file.Name;
        // link gives the finished file a second name in target; the first one goes with the
        // temporary folder at the end. A taken name gives EEXIST, which is not among the errors
        // below, and so fails without trying the rename.
        if (link(from.c_str(), to.c_str()) != 0) {
            const int linkError = errno;
            std::error_code taken;
            const bool noLinks = linkError == EPERM || linkError == ENOTSUP ||
                                 linkError == EOPNOTSUPP || linkError == EMLINK;
            if (!noLinks || fs::exists(fs::symlink_status(to, taken)) ||
                std::rename(from.c_str(), to.c_str()) != 0) {
                return fail("cannot move \"" + file.Name + "\" into \"" + folder + "\"" +
                            Why(linkError));
            }
        }
        // Recorded only after the move succeeded, so fail removes no file that this call did not
        // put there.
        moved.push_back(to);
    }
    // The files are already in place, so a temporary folder that cannot be removed does not turn
    // the result into a failure.
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    return {};
}
