// The content locator: copies named members of the disc's sources (zip archives, or an unpacked
// folder) into memory streams.
//
// Where it stands: content/ is the bottom layer, bytes in and plain data out (the locator and its
// sources, the memory stream, number conversions, the XML reader); it uses nothing else of the
// program.
#pragma once

#include "MemoryStream.h"
#include "ResourceEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Whether path names a disc source that opens: a folder that can be listed, or a file that opens
// as a zip archive.
bool SourceOpens(const std::string& path);

class TResource {
public:
    std::vector<std::unique_ptr<TResourceEntry>> Sources; // searched in the order they were added

    std::int32_t SourceCount() const { return static_cast<std::int32_t>(Sources.size()); }

    // Appends the disc source at path: a folder when path names one, else a zip archive.
    void AddSource(const std::string& path);
    // Appends an archive held in memory as a source.
    void AddMemorySource(std::vector<std::uint8_t> archiveBytes);

    // Copies the member named exactly member (case counts) from the first source that holds it
    // into stream and leaves the stream at position 0. False when no source holds it or it cannot
    // be read whole (damaged archive, CRC failure, size above MaxMemberSize, a folder's file that
    // is no regular file or lies outside the folder); the stream is then empty.
    bool Extract(const std::string& member, TMemoryStream& stream);
    // The names of every source's members, source by source in archive order; for telling an
    // author about near misses.
    std::vector<std::string> MemberNames();
};
