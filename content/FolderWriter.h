// Writing a folder of files as one step: every file is written whole, or the folder stays as it
// was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TFolderFile {
    std::string Name; // a plain file name: no folder, not "." or ".."
    std::vector<std::uint8_t> Bytes;
};

// Writes the files into folder, which must not exist (its parent must) or be an empty folder.
// They are written into a temporary folder first, beside folder when it does not exist and
// inside it when it is empty, and moved into place once all of them are complete: the temporary
// folder is renamed to folder, or the files are moved into it. A failure, or cancelled (asked now
// and then while writing) answering true, removes everything written. Returns what went wrong,
// or an empty string.
std::string WriteFolder(const std::string& folder, const std::vector<TFolderFile>& files,
                        const std::function<bool()>& cancelled = {});

// Why files cannot go into folder, or an empty string when they can: it must not exist and its
// parent must be a folder, or it must be an empty folder (hidden files count).
std::string FolderRefusal(const std::string& folder);
