// Helpers shared by the tests: temporary folders, zip archives and encoded pictures made on the
// spot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QImage;

namespace testsupport {

// A fresh, empty folder under the system's temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return Root; }
    std::filesystem::path operator/(const std::string& name) const { return Root / name; }

private:
    std::filesystem::path Root;
};

struct ZipMember {
    std::string Name;
    std::string Bytes;
    bool Store = false; // stored uncompressed instead of deflated
};

// Writes a real zip archive with libzip; returns false when libzip fails.
bool WriteZip(const std::filesystem::path& path, const std::vector<ZipMember>& members);
// The members of a zip archive read with libzip, in the archive's order, Store set for those
// stored uncompressed; a member that cannot be read whole is left out, and a file that is no
// readable archive gives none.
std::vector<ZipMember> ReadZip(const std::filesystem::path& path);
// Writes the members as the files of an unpacked disc folder (made with its subfolders).
void WriteFolder(const std::filesystem::path& folder, const std::vector<ZipMember>& members);

std::string ReadFile(const std::filesystem::path& path);
// The names in a folder, hidden ones included.
std::set<std::string> EntryNames(const std::filesystem::path& folder);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// Saves a file as editors do: the new content written beside it, then renamed over it.
void SaveByRename(const std::filesystem::path& path, const std::string& bytes);
// The README's section of that heading ("## heading"), from its heading line to the next
// section's; empty when there is none.
std::string ReadmeSection(const std::string& heading);

// The picture encoded by Qt in the given format ("PNG", "BMP", "JPEG", ...); throws
// std::runtime_error when Qt cannot write that format.
std::string EncodeImage(const QImage& image, const char* format);

} // namespace testsupport
