// The archive source over libzip: each read opens the archive anew, read-only.
#include "ZipArchive.h"

#include <zip.h>

#include <memory>
#include <utility>

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileCloser>;

ArchivePtr OpenSource(const TArchiveEntry& entry) {
    int error = 0;
    if (!entry.InMemory) {
        return ArchivePtr(zip_open(entry.Name.c_str(), ZIP_RDONLY, &error));
    }
    zip_error_t sourceError;
    zip_error_init(&sourceError);
    zip_source_t* source =
        zip_source_buffer_create(entry.Bytes.data(), entry.Bytes.size(), 0, &sourceError);
    zip_error_fini(&sourceError);
    if (source == nullptr) {
        return nullptr;
    }
    zip_error_t openError;
    zip_error_init(&openError);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &openError);
    zip_error_fini(&openError);
    if (archive == nullptr) {
        // On failure the source still belongs to the caller.
        zip_source_free(source);
    }
    return ArchivePtr(archive);
}

// Reads the member whole into bytes; false on any failure.
bool ReadMember(zip_t* archive, const std::string& member, std::vector<std::uint8_t>& bytes) {
    const zip_int64_t index = zip_name_locate(archive, member.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > MaxMemberSize) {
        return false;
    }
    FilePtr file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(stat.size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false; // error, or shorter than declared
        }
        done += static_cast<std::size_t>(n);
    }
    // libzip checks the CRC and the length when it reaches the end of the data, so one more read
    // must report the end: 0 bytes, not an error and not data beyond the declared size.
    std::uint8_t extra = 0;
    return zip_fread(file.get(), &extra, 1) == 0;
}

} // namespace

bool ArchiveOpens(const std::string& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return false;
    }
    zip_discard(archive);
    return true;
}

TArchiveEntry::TArchiveEntry(std::string path) : TResourceEntry(std::move(path)) {}

TArchiveEntry::TArchiveEntry(std::vector<std::uint8_t> archiveBytes)
    : TResourceEntry("(memory)"), InMemory(true), Bytes(std::move(archiveBytes)) {}

bool TArchiveEntry::Read(const std::string& member, std::vector<std::uint8_t>& bytes) const {
    // A name with a NUL byte cannot be passed to libzip whole, and no member has one.
    if (member.find('\0') != std::string::npos) {
        return false;
    }
    ArchivePtr archive = OpenSource(*this);
    return archive && ReadMember(archive.get(), member, bytes);
}

std::vector<std::string> TArchiveEntry::Names() const {
    std::vector<std::string> names;
    const ArchivePtr archive = OpenSource(*this);
    if (!archive) {
        return names;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0)) {
            names.emplace_back(name);
        }
    }
    return names;
}
