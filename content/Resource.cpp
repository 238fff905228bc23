// The content locator: each source is asked in turn, the first that gives the member wins.
#include "Resource.h"

#include "FolderSource.h"
#include "ZipArchive.h"

#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

bool SourceOpens(const std::string& path) {
    return FolderOpens(path) || ArchiveOpens(path);
}

void TResource::AddSource(const std::string& path) {
    std::error_code error;
    // Anything that is not a folder, a missing path included, becomes an archive source. Nothing
    // is reported here; SourceOpens is the way to ask beforehand. The order of the calls is the
    // order in which Extract searches.
    if (std::filesystem::is_directory(path, error)) {
        Sources.push_back(std::make_unique<TFolderEntry>(path));
    } else {
        Sources.push_back(std::make_unique<TArchiveEntry>(path));
    }
}

void TResource::AddMemorySource(std::vector<std::uint8_t> archiveBytes) {
    Sources.push_back(std::make_unique<TArchiveEntry>(std::move(archiveBytes)));
}

bool TResource::Extract(const std::string& member, TMemoryStream& stream) {
    stream.Seek(0);
    bool result = false;
    for (const auto& source : Sources) {
        // A fresh buffer for each source: a failed Read may leave part of a file in it, which must
        // not reach the stream.
        std::vector<std::uint8_t> bytes;
        if (source->Read(member, bytes)) {
            if (stream.Size() == 0) {
                stream.Buffer().swap(bytes); // the usual case: no second copy
            } else {
                stream.Write(bytes.data(), bytes.size());
            }
            result = true;
            break;
        }
    }
    // Write advanced the position, so readers are put back at the start. When no source has the
    // member, the stream's bytes are unchanged.
    stream.Seek(0);
    return result;
}

std::vector<std::string> TResource::MemberNames() {
    std::vector<std::string> names;
    for (const auto& source : Sources) {
        std::vector<std::string> more = source->Names();
        // Names follow source order and are not merged: a member held by two sources appears
        // twice, though Extract gives the earlier one.
        names.insert(names.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
    return names;
}
