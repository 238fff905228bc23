// The content locator: copies named members of the disc's zip archives into memory streams.
//
// Where it stands: content/ is the bottom layer, bytes in and plain data out (the archive, the
// memory stream, number conversions, the XML reader); it uses nothing else of the program.
#pragma once

#include "MemoryStream.h"

#include <cstdint>
#include <string>
#include <vector>

// The largest member Extract unpacks, judged by the size the archive declares before anything
// is allocated. Real discs hold members of a few megabytes; a declared size above this is taken
// for a damaged or hostile archive.
inline constexpr std::uint64_t MaxMemberSize = 256ull * 1024 * 1024;

// One source: a zip archive on disk (Name is its path) or held in memory (Name is a label).
struct TResourceEntry {
    std::string Name;
    bool InMemory = false;
    std::vector<std::uint8_t> Bytes; // the whole archive when InMemory
};

// Whether the file at path opens as a zip archive.
bool ArchiveOpens(const std::string& path);

class TResource {
public:
    std::vector<TResourceEntry> Sources; // searched in the order they were added

    std::int32_t SourceCount() const { return static_cast<std::int32_t>(Sources.size()); }

    // Appends an archive file as a source.
    void AddSource(const std::string& path);
    // Appends an archive held in memory as a source.
    void AddMemorySource(std::vector<std::uint8_t> archiveBytes);

    // Copies the member named exactly member (case counts) from the first source that holds it
    // into stream and leaves the stream at position 0. False when no source holds it or it cannot
    // be read whole (damaged archive, CRC failure, declared size above MaxMemberSize); the stream
    // is then empty.
    bool Extract(const std::string& member, TMemoryStream& stream);
    // The names of every source's members, source by source in archive order; for telling an
    // author about near misses.
    std::vector<std::string> MemberNames();
};
