// The content locator: copies named members of the disc's sources (zip archives, or an unpacked
// folder) into memory streams.
//
// Where it stands: content/ is the bottom layer, bytes in and plain data out (the archive, the
// memory stream, number conversions, the XML reader); it uses nothing else of the program.
#pragma once

#include "MemberFault.h"
#include "MemoryStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The largest member Extract unpacks, judged by the size the archive declares before anything
// is allocated. Real discs hold members of a few megabytes; a declared size above this is taken
// for a damaged or hostile archive.
inline constexpr std::uint64_t MaxMemberSize = 256ull * 1024 * 1024;

// One source of members: a zip archive (on disk or in memory) or a folder (FolderSource.h).
class TResourceEntry {
public:
    explicit TResourceEntry(std::string name) : Name(std::move(name)) {}
    virtual ~TResourceEntry() = default;

    std::string Name; // the archive's or the folder's path, or a label

    // Reads the member named exactly member whole into bytes. False, with failure saying why,
    // when the source lacks it or cannot give it whole (damaged data, a size above
    // MaxMemberSize); bytes are then undefined.
    virtual bool Read(const std::string& member, std::vector<std::uint8_t>& bytes,
                      TMemberFailure& failure) const = 0;
    // The names of the members the source lists, in its own order.
    virtual std::vector<std::string> Names() const = 0;
};

// A zip archive as a source: a file (Name is its path) or bytes held in memory.
class TArchiveEntry : public TResourceEntry {
public:
    explicit TArchiveEntry(std::string path);
    explicit TArchiveEntry(std::vector<std::uint8_t> archiveBytes);

    bool InMemory = false;
    std::vector<std::uint8_t> Bytes; // the whole archive when InMemory

    bool Read(const std::string& member, std::vector<std::uint8_t>& bytes,
              TMemberFailure& failure) const override;
    std::vector<std::string> Names() const override;
};

// Whether the file at path opens as a zip archive.
bool ArchiveOpens(const std::string& path);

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
    // The same, saying why when it is false: the first source's reason other than NotFound,
    // else NotFound.
    bool Extract(const std::string& member, TMemoryStream& stream, TMemberFailure& failure);
    // The names of every source's members, source by source in archive order; for telling an
    // author about near misses.
    std::vector<std::string> MemberNames();
};
