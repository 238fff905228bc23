// The disc packer behind --pack.
#include "DiscPack.h"

#include "Disc.h"
#include "DiscCheck.h"
#include "FolderSource.h"
#include "MemoryStream.h"
#include "Resource.h"
#include "ZipWriter.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// The size test has to come first, because std::equal reads as many bytes as magic is long. The
// cast lets values above 0x7F match where char is signed.
bool StartsWith(const std::vector<std::uint8_t>& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The folder's regular files and links by relative path, sorted; hidden entries (a name that
// starts with a dot: version control, editors' swap files) and their contents left out.
// What the walk's bounds left out goes into passedOver.
std::vector<std::string> FolderFiles(const fs::path& folder, std::string& passedOver) {
    std::vector<std::string> files;
    const TWalkReport report = WalkFolder(
        folder, false, [&](const fs::directory_entry& entry, const std::string& relative) {
            std::error_code error;
            if (!entry.is_directory(error) || entry.is_symlink(error)) {
                files.push_back(relative);
            }
            return true;
        });
    std::sort(files.begin(), files.end());
    passedOver = report.Line();
    return files;
}

// While the archive is written, an interrupt, a terminate or a hang-up is noted instead of ending
// the program at once: the writer then gives up and removes what it wrote, and the program ends
// by the signal all the same (Raise), with the status the signal gives.
class TSignalGuard {
public:
    TSignalGuard() {
        Caught = 0;
        struct sigaction noting {};
        noting.sa_handler = [](int signal) { Caught = signal; };
        sigemptyset(&noting.sa_mask);
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            sigaction(Signals[i], &noting, &Before[i]);
            if (Before[i].sa_handler == SIG_IGN) {
                sigaction(Signals[i], &Before[i], nullptr); // ignored it stays (a background job)
            }
        }
    }
    ~TSignalGuard() { Restore(); }
    TSignalGuard(const TSignalGuard&) = delete;
    TSignalGuard& operator=(const TSignalGuard&) = delete;

    static bool Interrupted() { return Caught != 0; }
    // Ends the program by the signal that came, if one did.
    void Raise() {
        Restore();
        if (Caught != 0) {
            std::raise(Caught);
        }
    }

private:
    void Restore() {
        if (!Restored) {
            for (std::size_t i = 0; i < std::size(Signals); ++i) {
                sigaction(Signals[i], &Before[i], nullptr);
            }
            Restored = true;
        }
    }

    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    static inline volatile std::sig_atomic_t Caught = 0;
    struct sigaction Before[std::size(Signals)]{};
    bool Restored = false;
};

// Where the archive goes: a symbolic link is written through, as cp writes through one, so that
// the link stays and its file gets the archive; a link that leads nowhere is refused. Empty, with
// why in refusal, when refused.
fs::path ArchiveTarget(const std::string& archive, std::string& refusal) {
    std::error_code error;
    if (!fs::is_symlink(archive, error)) {
        return fs::weakly_canonical(archive, error);
    }
    const fs::path target = fs::canonical(archive, error);
    if (error) {
        refusal = "\"" + archive + "\" is a symbolic link that leads nowhere; nothing written";
        return {};
    }
    return target;
}

// Whether path lies inside folder (both canonical).
bool Inside(const fs::path& path, const fs::path& folder) {
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end() && rest != path.end();
}

} // namespace

// Gives the names in order of first mention, which RunPack keeps as the order of the archive's
// members.
std::vector<std::string> UsedMembers(const TDescription& description) {
    std::vector<std::string> members;
    std::set<std::string> seen;
    auto add = [&](const std::string& name) {
        // insert reports true only for a name not seen before, so a, b, a yields a, b. A picture
        // shared by two lists is therefore packed once.
        if (!name.empty() && seen.insert(name).second) {
            members.push_back(name);
        }
    };
    add(DiscDescriptionName);
    for (const TDescriptionList& list : description.Lists) {
        for (const TSongEntry& song : list.Songs) {
            add(song.Id);
        }
        for (const std::string& id : list.Ids) {
            add(id);
        }
    }
    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        add(fixed.Name);
    }
    add(FixedNames.StripPicture);
    return members;
}

// An MPEG frame opens with eleven set bits: all of the first byte and the top three of the second.
// FF FB passes, as FB & E0 is E0; FF 1B fails, as 1B & E0 is 0.
bool CompressedTrack(const std::vector<std::uint8_t>& bytes) {
    const bool mpegSync = bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
    return StartsWith(bytes, "OggS") || StartsWith(bytes, "fLaC") || StartsWith(bytes, "ID3") ||
           mpegSync;
}

int RunPack(const std::string& folder, const std::string& archive, bool force, std::ostream& out,
            std::ostream& err) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        err << "musicdisc: \"" << folder << "\" is not a folder\n";
        return 1;
    }
    const TDiscCheck check = CheckDisc(folder, false);
    for (const TProblem& problem : check.Problems) {
        err << "musicdisc: " << ProblemLine(problem) << '\n';
    }
    if (!check.Problems.empty() && !force) {
        err << "musicdisc: " << check.Problems.size()
            << " problem(s) found; nothing written (--force packs anyway)\n";
        return 1;
    }

    TResource resource;
    resource.AddSource(folder);
    const TDescription description = ReadDescription(resource);
    std::set<std::string> songs;
    for (const TDescriptionList& list : description.Lists) {
        for (const TSongEntry& song : list.Songs) {
            songs.insert(song.Id);
        }
    }
    // The archive never goes into the folder it packs: over a file of the disc, or beside them,
    // where the next pack would find it.
    std::string refusal;
    const fs::path target = ArchiveTarget(archive, refusal);
    if (target.empty()) {
        err << "musicdisc: " << refusal << '\n';
        return 1;
    }
    if (Inside(target, fs::canonical(folder, error))) {
        err << "musicdisc: \"" << archive << "\" lies inside the disc folder \"" << folder
            << "\"; nothing written (pack into a file outside it)\n";
        return 1;
    }
    std::vector<TArchiveMember> members;
    std::set<std::string> packed;
    for (const std::string& name : UsedMembers(description)) {
        TMemoryStream stream;
        if (!resource.Extract(name, stream)) {
            continue; // a problem named above; --force packs what is there
        }
        TArchiveMember member{name, std::move(stream.Buffer()), false};
        member.Store = songs.count(name) > 0 && CompressedTrack(member.Bytes);
        members.push_back(std::move(member));
        packed.insert(name);
    }

    // What the folder holds besides: named, so that a file the author meant to ship and forgot
    // to list is noticed.
    std::string passedOver;
    for (const std::string& file : FolderFiles(folder, passedOver)) {
        if (packed.count(file) == 0) {
            out << "not packed: " << file << '\n';
        }
    }
    if (!passedOver.empty()) {
        out << "not looked at: " << passedOver << '\n';
    }
    TSignalGuard signals;
    const std::string failure =
        WriteArchive(target.string(), members, [] { return TSignalGuard::Interrupted(); });
    if (TSignalGuard::Interrupted()) {
        if (!failure.empty()) {
            err << "musicdisc: interrupted; nothing written to \"" << archive << "\"\n";
            err.flush();
        }
        signals.Raise();
    }
    if (!failure.empty()) {
        err << "musicdisc: " << failure << '\n';
        return 1;
    }
    out << "packed " << members.size() << " member(s) into " << archive << '\n';
    return 0;
}
