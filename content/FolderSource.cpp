// The folder source: each member is resolved part by part below the folder's own descriptor,
// never through a path the system resolves on its own, so that no link leads outside.
#include "FolderSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A file descriptor with one owner.
class TDescriptor {
public:
    explicit TDescriptor(int value = -1) : Value(value) {}
    TDescriptor(TDescriptor&& other) noexcept : Value(other.Value) { other.Value = -1; }
    TDescriptor& operator=(TDescriptor&& other) noexcept {
        std::swap(Value, other.Value);
        return *this;
    }
    ~TDescriptor() {
        if (Value >= 0) {
            close(Value);
        }
    }
    int Get() const { return Value; }

private:
    int Value;
};

// Links followed while resolving one member, as the kernel allows for a path.
constexpr int MaxLinkHops = 40;
// A folder of more files than this is listed no further for near-miss hints.
constexpr std::size_t MaxListedNames = 100000;

std::deque<std::string> PartsOf(std::string_view text) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('/', start);
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// A member name as an archive would hold it: relative, no empty, `.` or `..` parts, no NUL.
bool PlainMemberName(const std::string& member) {
    if (member.empty() || member.find('\0') != std::string::npos) {
        return false;
    }
    for (const std::string& part : PartsOf(member)) {
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
    }
    return true;
}

// The regular file reached from root by the given parts, opened for reading; -1 when the way
// leaves the folder (an absolute link, `..` above the folder), meets something other than a
// folder, a link or (at its end) a regular file, or does not exist.
TDescriptor OpenBeneath(int root, std::deque<std::string> pending) {
    std::vector<TDescriptor> entered; // folders below root, innermost last
    int hops = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        const int at = entered.empty() ? root : entered.back().Get();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (entered.empty()) {
                return TDescriptor();
            }
            entered.pop_back();
            continue;
        }
        struct stat info {};
        if (fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return TDescriptor();
        }
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = readlinkat(at, part.c_str(), target, sizeof target);
            if (++hops > MaxLinkHops || length <= 0 ||
                static_cast<std::size_t>(length) >= sizeof target || target[0] == '/') {
                return TDescriptor();
            }
            std::deque<std::string> inner =
                PartsOf(std::string_view(target, static_cast<std::size_t>(length)));
            pending.insert(pending.begin(), inner.begin(), inner.end());
            continue;
        }
        // O_NOFOLLOW: a part turned into a link since it was looked at fails to open.
        if (pending.empty()) {
            if (!S_ISREG(info.st_mode)) {
                return TDescriptor();
            }
            return TDescriptor(openat(at, part.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        }
        TDescriptor folder(
            openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.Get() < 0) {
            return TDescriptor();
        }
        entered.push_back(std::move(folder));
    }
    return TDescriptor();
}

// Reads the open file to its end; false past MaxMemberSize or on a read error.
bool ReadWhole(int file, std::vector<std::uint8_t>& bytes) {
    struct stat info {};
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > MaxMemberSize) {
        return false;
    }
    // The size may change while the file is written: read to the end, whatever it is then.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) {
            if (bytes.size() > MaxMemberSize) {
                return false;
            }
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, MaxMemberSize + 1));
        }
        const ssize_t n = read(file, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return true;
}

} // namespace

bool TFolderEntry::Read(const std::string& member, std::vector<std::uint8_t>& bytes) const {
    if (!PlainMemberName(member)) {
        return false;
    }
    const TDescriptor root(open(Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.Get() < 0) {
        return false;
    }
    const TDescriptor file = OpenBeneath(root.Get(), PartsOf(member));
    return file.Get() >= 0 && ReadWhole(file.Get(), bytes);
}

std::string TWalkReport::Line(const TWalkBounds& bounds) const {
    std::string line;
    if (DeeperFolders > 0) {
        line = std::to_string(DeeperFolders) + (DeeperFolders == 1 ? " folder " : " folders ") +
               std::to_string(bounds.MaxDepth) + " levels down, not looked into";
    }
    if (EntriesCut || TimeCut) {
        line += (line.empty() ? "" : ", ") + std::string("everything past the first ") +
                (EntriesCut ? std::to_string(bounds.MaxEntries) + " entries"
                            : std::to_string(bounds.MaxTime.count()) + " ms of looking");
    }
    return line;
}

TWalkReport WalkFolder(const std::filesystem::path& folder, bool hiddenToo,
                       const std::function<bool(const std::filesystem::directory_entry& entry,
                                                const std::string& relative)>& visit,
                       const TWalkBounds& bounds) {
    namespace fs = std::filesystem;
    TWalkReport report;
    const auto deadline = std::chrono::steady_clock::now() + bounds.MaxTime;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                          error);
    std::size_t entries = 0;
    // The relative path of the entry, kept part by part as the walk goes down and up.
    std::vector<std::string> parts;
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const std::string name = walk->path().filename().string();
        if (!hiddenToo && name.starts_with('.')) {
            walk.disable_recursion_pending();
            continue;
        }
        if (++entries > bounds.MaxEntries) {
            report.EntriesCut = true;
            break;
        }
        if ((entries & 63) == 0 && std::chrono::steady_clock::now() > deadline) {
            report.TimeCut = true;
            break;
        }
        const auto depth = static_cast<std::size_t>(walk.depth());
        parts.resize(depth);
        parts.push_back(name);
        if (depth + 1 >= bounds.MaxDepth && walk->is_directory(error) && !walk->is_symlink(error)) {
            walk.disable_recursion_pending();
            ++report.DeeperFolders;
        }
        error.clear();
        std::string relative;
        for (const std::string& part : parts) {
            relative += (relative.empty() ? "" : "/") + part;
        }
        if (!visit(*walk, relative)) {
            break;
        }
    }
    return report;
}

std::vector<std::string> TFolderEntry::Names() const {
    std::vector<std::string> names;
    WalkFolder(Name, true,
               [&](const std::filesystem::directory_entry& entry, const std::string& relative) {
                   // Only what reading would give: plain files within the size limit, no links.
                   std::error_code error;
                   if (entry.symlink_status(error).type() == std::filesystem::file_type::regular &&
                       !error && entry.file_size(error) <= MaxMemberSize && !error) {
                       names.push_back(relative);
                   }
                   return names.size() < MaxListedNames;
               });
    std::sort(names.begin(), names.end());
    return names;
}

bool FolderOpens(const std::string& path) {
    return TDescriptor(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).Get() >= 0;
}
