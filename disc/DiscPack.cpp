// The disc packer behind --pack.
#include "DiscPack.h"

#include "Disc.h"
#include "DiscCheck.h"
#include "FolderSource.h"
#include "MemoryStream.h"
#include "Resource.h"
#include "ZipWriter.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::vector<std::uint8_t>& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The folder's regular files and links by relative path, sorted; hidden entries (a name that
// starts with a dot: version control, editors' swap files) and their contents left out.
std::vector<std::string> FolderFiles(const fs::path& folder) {
    std::vector<std::string> files;
    WalkFolder(folder, false, [&](const fs::directory_entry& entry, const std::string& relative) {
        std::error_code error;
        if (!entry.is_directory(error) || entry.is_symlink(error)) {
            files.push_back(relative);
        }
        return true;
    });
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

std::vector<std::string> UsedMembers(const TDescription& description) {
    std::vector<std::string> members;
    std::set<std::string> seen;
    auto add = [&](const std::string& name) {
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
    const fs::path target = fs::weakly_canonical(archive, error);
    std::vector<TArchiveMember> members;
    std::set<std::string> packed;
    for (const std::string& name : UsedMembers(description)) {
        if (fs::weakly_canonical(fs::path(folder) / name, error) == target) {
            err << "musicdisc: \"" << archive << "\" is a file of the disc; nothing written\n";
            return 1;
        }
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
    // to list is noticed. The archive itself, written into the folder, is no such file.
    for (const std::string& file : FolderFiles(folder)) {
        const fs::path path = fs::path(folder) / file;
        if (packed.count(file) == 0 && fs::weakly_canonical(path, error) != target) {
            out << "not packed: " << file << '\n';
        }
    }
    if (const std::string failure = WriteArchive(archive, members); !failure.empty()) {
        err << "musicdisc: " << failure << '\n';
        return 1;
    }
    out << "packed " << members.size() << " member(s) into " << archive << '\n';
    return 0;
}
