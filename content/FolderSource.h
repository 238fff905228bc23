// An unpacked folder as a disc source: a member is the regular file at the member's relative
// path, `/` separating folders. Nothing outside the folder is read.
#pragma once

#include "ResourceEntry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A folder as a source (Name is its path). A member name with an empty, `.` or `..` part, or a
// NUL byte, names nothing. Symbolic links are followed only while they stay inside the folder
// and are relative; a file that is not a regular file, or is larger than MaxMemberSize, counts as
// missing.
class TFolderEntry : public TResourceEntry {
public:
    explicit TFolderEntry(std::string path) : TResourceEntry(std::move(path)) {}

    bool Read(const std::string& member, std::vector<std::uint8_t>& bytes) const override;
    // The relative paths of the folder's plain files within the size limit, in a fixed order,
    // links neither listed nor followed; names only, nothing is read.
    std::vector<std::string> Names() const override;
};

// How far a walk through a disc folder goes. A disc has no reason to nest deep or to hold a crowd
// of files, and a walk through either would cost the player its start-up and each reload.
struct TWalkBounds {
    std::size_t MaxDepth = 16;       // levels of folders below the disc folder that are entered
    std::size_t MaxEntries = 100000; // entries visited at most
    std::chrono::milliseconds MaxTime{2000};
};

// What a walk passed over by its bounds.
struct TWalkReport {
    std::size_t DeeperFolders = 0; // folders at the depth limit, whose contents were not visited
    bool EntriesCut = false;       // it stopped after MaxEntries entries
    bool TimeCut = false;          // it stopped after MaxTime
    // What was passed over, in a few words ("3 folders 16 levels down, not looked into"); empty
    // when the walk went everywhere.
    std::string Line(const TWalkBounds& bounds = {}) const;
};

// Visits the entries below folder (not the folder itself) with their paths relative to it, `/`
// separating parts; entries that cannot be read are passed over, links to folders are not
// followed. With HiddenToo false, hidden entries (a name starting with a dot: version control,
// editors' swap files) and what they hold are passed over. Visit returns false to stop the walk.
// The bounds keep it short; the report says what they left out.
TWalkReport WalkFolder(const std::filesystem::path& folder, bool hiddenToo,
                       const std::function<bool(const std::filesystem::directory_entry& entry,
                                                const std::string& relative)>& visit,
                       const TWalkBounds& bounds = {});

// Whether path names a folder that can be opened for reading.
bool FolderOpens(const std::string& path);
