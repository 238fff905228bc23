// A zip archive as a disc source, read through libzip: a file on disk or the bytes of one held
// in memory.
#pragma once

#include "ResourceEntry.h"

#include <cstdint>
#include <string>
#include <vector>

// An archive source (Name is its path, or a label for one in memory). Each read opens the archive
// anew, read-only, finds the member by its exact name and checks its declared size against
// MaxMemberSize before allocating.
class TArchiveEntry : public TResourceEntry {
public:
    explicit TArchiveEntry(std::string path);
    explicit TArchiveEntry(std::vector<std::uint8_t> archiveBytes);

    bool InMemory = false;
    std::vector<std::uint8_t> Bytes; // the whole archive when InMemory

    bool Read(const std::string& member, std::vector<std::uint8_t>& bytes) const override;
    std::vector<std::string> Names() const override;
};

// Whether the file at path opens as a zip archive.
bool ArchiveOpens(const std::string& path);
