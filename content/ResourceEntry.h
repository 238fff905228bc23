// One source of a disc's members, as the content locator (Resource.h) sees it: a zip archive
// (ZipArchive.h) or an unpacked folder (FolderSource.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The largest member a source gives, judged by the size it declares before anything is
// allocated. Real discs hold members of a few megabytes; a declared size above this is taken for
// a damaged or hostile source.
inline constexpr std::uint64_t MaxMemberSize = 256ull * 1024 * 1024;

class TResourceEntry {
public:
    explicit TResourceEntry(std::string name) : Name(std::move(name)) {}
    virtual ~TResourceEntry() = default;

    std::string Name; // the archive's or the folder's path, or a label

    // Reads the member named exactly member whole into bytes. False when the source lacks it or
    // cannot give it whole (damaged data, a size above MaxMemberSize); bytes are then undefined.
    virtual bool Read(const std::string& member, std::vector<std::uint8_t>& bytes) const = 0;
    // The names of the members the source lists, in its own order.
    virtual std::vector<std::string> Names() const = 0;
};
