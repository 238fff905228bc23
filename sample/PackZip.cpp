// Packs the members listed in FOLDER/members.txt into a zip archive, in that order, with a fixed
// time stamp so that the same members give the same archive.
//   pack_zip ARCHIVE FOLDER
#include <zip.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool AlreadyCompressed(const std::string& name) {
    for (const char* ending : {".ogg", ".flac", ".mp3", ".png"})
        if (name.size() > std::string(ending).size() &&
            name.compare(name.size() - std::string(ending).size(), std::string::npos, ending) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pack_zip ARCHIVE FOLDER\n";
        return 2;
    }
    const fs::path archivePath = argv[1], folder = argv[2];
    // A list that cannot be opened reads as no lines, so it ends in the same error as an empty
    // one.
    std::ifstream list(folder / "members.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            names.push_back(line);
    if (names.empty()) {
        std::cerr << "pack_zip: no members listed in " << (folder / "members.txt") << "\n";
        return 1;
    }

    // The archive is built beside the target and renamed at the end, so a failed run leaves an
    // existing archive untouched.
    const fs::path temporary = archivePath.string() + ".part";
    fs::remove(temporary);
    int error = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        std::cerr << "pack_zip: cannot create " << temporary << "\n";
        return 1;
    }
    std::tm stamp{};
    stamp.tm_year = 2004 - 1900;
    stamp.tm_mon = 11;
    stamp.tm_mday = 24;
    stamp.tm_hour = 20;
    stamp.tm_min = 4;
    // The fields are taken as UTC; tm_year counts from 1900 and tm_mon from 0, giving 24 December
    // 2004, 20:04.
    const time_t when = timegm(&stamp);
    std::vector<std::string> contents; // kept alive until the archive is written
    // libzip keeps only pointers into these strings. Without the reserve, a growing vector would
    // move them, and a short string holds its characters inside the object, so earlier pointers
    // would dangle.
    contents.reserve(names.size());
    for (const std::string& name : names) {
        std::ifstream file(folder / name, std::ios::binary);
        if (!file) {
            std::cerr << "pack_zip: missing member " << name << "\n";
            zip_discard(archive);
            return 1;
        }
        contents.emplace_back(std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>());
        zip_source_t* source =
            zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        // A successful add hands the source to the archive; after a failed one it still belongs to
        // the caller and must be freed here.
        if (index < 0) {
            zip_source_free(source);
            std::cerr << "pack_zip: cannot add " << name << ": " << zip_strerror(archive) << "\n";
            zip_discard(archive);
            return 1;
        }
        const bool store = AlreadyCompressed(name);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 9);
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), when, 0);
    }
    // The members are read and compressed only here. A failed close leaves the archive open, so it
    // still has to be discarded.
    if (zip_close(archive) != 0) {
        std::cerr << "pack_zip: cannot write the archive: " << zip_strerror(archive) << "\n";
        zip_discard(archive);
        return 1;
    }
    fs::rename(temporary, archivePath);
    return 0;
}
