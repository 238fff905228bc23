// Helpers shared by the tests.
#include "TestSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// Gives tests temporary folders, files, zip archives and encoded pictures. A folder is claimed by
// creating it: create_directory returns false for a name that exists, and another random one is
// tried. Lists of ZipMember are the common form that WriteZip, ReadZip and WriteFolder work on,
// and WriteFile does the writing for SaveByRename and WriteFolder. Failures show in different
// ways: WriteZip returns false, ReadZip and ReadFile come back empty when the file cannot be
// opened, and EncodeImage throws.
TempDir::TempDir() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("musicdisc-test-" + std::to_string(device()));
        if (std::filesystem::create_directory(candidate)) {
            Root = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(Root, ignored);
}

bool WriteZip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        return false;
    }
    for (const auto& member : members) {
        // The final 0 leaves the bytes with the caller. libzip does not copy them and reads them
        // in zip_close, so members must stay unchanged until then.
        zip_source_t* source =
            zip_source_buffer(archive, member.Bytes.data(), member.Bytes.size(), 0);
        if (source == nullptr) {
            zip_discard(archive);
            return false;
        }
        // With ZIP_FL_OVERWRITE a repeated name replaces the earlier member, so the last one wins.
        const zip_int64_t index =
            zip_file_add(archive, member.Name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive takes over the source only when zip_file_add succeeds; after a failure
            // it has to be freed here.
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (member.Store) {
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
    }
    // The archive is compressed and written to disk at this point, so errors such as a full disk
    // show up only in this result.
    return zip_close(archive) == 0;
}

std::vector<ZipMember> ReadZip(const std::filesystem::path& path) {
    std::vector<ZipMember> members;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        return members;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(archive, index, 0, &stat) != 0) {
            continue;
        }
        // stat.size is the unpacked size, so the buffer fits the whole member.
        ZipMember member{stat.name, std::string(stat.size, '\0'), stat.comp_method == ZIP_CM_STORE};
        zip_file_t* file = zip_fopen_index(archive, index, 0);
        if (file == nullptr) {
            continue;
        }
        const zip_int64_t read = zip_fread(file, member.Bytes.data(), stat.size);
        zip_fclose(file);
        // A member that was not read in full is left out, like one that cannot be opened, so the
        // list may be shorter than the archive.
        if (read == static_cast<zip_int64_t>(stat.size)) {
            members.push_back(std::move(member));
        }
    }
    zip_discard(archive);
    return members;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::set<std::string> EntryNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string ReadmeSection(const std::string& heading) {
    const std::string readme = ReadFile(std::filesystem::path(MUSICDISC_SOURCE_DIR) / "README.md");
    // The newlines on both sides make the heading match a whole line, not the beginning of a
    // longer one.
    const std::size_t start = readme.find("\n## " + heading + "\n");
    if (start == std::string::npos) {
        return {};
    }
    // The search begins one past start, or it would find this section's own heading. Headings of
    // level three do not match, so subsections stay in; the last section runs to the end of the
    // file.
    const std::size_t end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes go to a neighbour first, such as disc.zip.new for disc.zip. Being in the same folder,
// it can take the old file's place in one step, so a reader never meets a half-written file under
// path.
void SaveByRename(const std::filesystem::path& path, const std::string& bytes) {
    const std::filesystem::path written = path.string() + ".new";
    WriteFile(written, bytes);
    std::filesystem::rename(written, path);
}

void WriteFolder(const std::filesystem::path& folder, const std::vector<ZipMember>& members) {
    for (const ZipMember& member : members) {
        const std::filesystem::path path = folder / member.Name;
        // Member names may contain folders, which have to exist before the file is opened; those
        // already there are no error.
        std::filesystem::create_directories(path.parent_path());
        WriteFile(path, member.Bytes);
    }
}

std::string EncodeImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) {
        throw std::runtime_error(std::string("Qt cannot encode a picture as ") + format);
    }
    return bytes.toStdString();
}

} // namespace testsupport
