// The watch plan of a disc folder.
#include "DiscWatch.h"

#include "FolderSource.h"

#include <climits>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Whether path, canonical, is root or lies under it.
bool Within(const fs::path& path, const fs::path& root) {
    auto part = path.begin();
    for (const fs::path& rootPart : root) {
        if (part == path.end() || *part != rootPart) {
            return false;
        }
        ++part;
    }
    return true;
}

// What is left unwatched, by cause.
struct TPassedOver {
    std::size_t Outside = 0;    // links that lead out of the folder
    std::size_t Unreadable = 0; // entries the player may not read
    std::size_t TooLong = 0;    // paths longer than the system watches
    bool PastLimit = false;     // the folder holds more than the limit

    std::string Line(std::size_t limit) const {
        std::string line;
        const auto add = [&](std::size_t count, const std::string& what) {
            if (count > 0) {
                line += (line.empty() ? "" : ", ") + std::to_string(count) + " " + what;
            }
        };
        add(Outside, Outside == 1 ? "link that leads out of it" : "links that lead out of it");
        add(Unreadable,
            Unreadable == 1 ? "entry that cannot be read" : "entries that cannot be read");
        add(TooLong, TooLong == 1 ? "path too long to watch" : "paths too long to watch");
        if (PastLimit) {
            line += (line.empty() ? "" : ", ") + std::string("everything past its first ") +
                    std::to_string(limit) + " files and folders";
        }
        return line;
    }
};

} // namespace

TWatchPlan PlanFolderWatch(const TDisc& disc, const std::string& folder, std::size_t limit) {
    TWatchPlan plan;
    const fs::path given = fs::path(folder).lexically_normal();
    const fs::path named = given.has_filename() ? given : given.parent_path();
    plan.Parent = named.has_parent_path() ? named.parent_path().string() : std::string(".");
    std::error_code error;
    const fs::path root = fs::canonical(named, error);
    if (error || !fs::is_directory(root, error)) {
        return plan;
    }
    plan.FolderFound = true;

    TPassedOver passed;
    std::set<fs::path> added;
    // Adds a path of the folder when it may be watched; false once the limit is reached.
    const auto add = [&](const fs::path& path) {
        if (added.size() >= limit) {
            passed.PastLimit = true;
            return false;
        }
        if (added.count(path) != 0) {
            return true;
        }
        std::error_code kindError;
        const fs::path real = fs::weakly_canonical(path, kindError);
        if (kindError || !Within(real, root)) {
            ++passed.Outside;
            return true;
        }
        if (!fs::exists(real, kindError)) {
            return true; // a link that leads nowhere: nothing there to watch
        }
        if (path.native().size() >= PATH_MAX) {
            ++passed.TooLong;
            return true;
        }
        const bool isFolder = fs::is_directory(real, kindError);
        if (access(path.c_str(), isFolder ? R_OK | X_OK : R_OK) != 0) {
            ++passed.Unreadable;
            return true;
        }
        added.insert(path);
        plan.Paths.push_back(path.string());
        return true;
    };

    // The disc's own members, then the folders that hold them, then the folder itself.
    std::vector<std::string> members{DiscDescriptionName};
    for (const TSongInfo& track : disc.Playback.Tracks) {
        members.push_back(track.Id);
    }
    for (const auto* list : {&disc.ListedImages, &disc.ListedMaterials, &disc.ListedMeshes}) {
        for (const TDiscEntry& entry : *list) {
            members.push_back(entry.Id);
        }
    }
    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        members.push_back(fixed.Name);
    }
    members.push_back(FixedNames.StripPicture);
    std::vector<fs::path> holders;
    for (const std::string& member : members) {
        const fs::path path = (named / member).lexically_normal();
        std::error_code kindError;
        if (member.empty() ||
            fs::symlink_status(path, kindError).type() == fs::file_type::not_found) {
            continue; // a member that is not there: its folder sees it come
        }
        if (!add(path)) {
            break;
        }
        for (fs::path holder = path.parent_path(); holder.string().size() > named.string().size();
             holder = holder.parent_path()) {
            holders.push_back(holder);
        }
    }
    for (const fs::path& holder : holders) {
        add(holder);
    }
    add(named);

    // The rest of the folder: new and renamed files, subfolders. Links are watched only where they
    // lead to a file inside the folder; the walk does not follow links to folders.
    const TWalkReport walked =
        WalkFolder(named, false, [&](const fs::directory_entry& entry, const std::string&) {
            std::error_code kindError;
            if (entry.is_symlink(kindError) && fs::is_directory(entry.path(), kindError)) {
                // Its folder is walked where it lies, when that is inside.
                if (!Within(fs::weakly_canonical(entry.path(), kindError), root)) {
                    ++passed.Outside;
                }
                return true;
            }
            if (entry.is_regular_file(kindError) || entry.is_directory(kindError)) {
                return add(entry.path());
            }
            if (entry.is_symlink(kindError)) {
                return add(entry.path()); // a link that leads nowhere or outside is counted there
            }
            return true;
        });
    plan.PassedOver = passed.Line(limit);
    if (const std::string bounds = walked.Line(); !bounds.empty()) {
        plan.PassedOver += (plan.PassedOver.empty() ? "" : ", ") + bounds;
    }
    return plan;
}
