// The archive writer over libzip.
#include "ZipWriter.h"

#include <zip.h>

#include <cstdio>
#include <unistd.h>

namespace {

// 24 December 2004, 20:04, as an MS-DOS date and time: the same bytes in every time zone.
constexpr zip_uint16_t StampDate = ((2004 - 1980) << 9) | (12 << 5) | 24;
constexpr zip_uint16_t StampTime = (20 << 11) | (4 << 5);

std::string ZipError(zip_t* archive) {
    return zip_strerror(archive);
}

} // namespace

std::string WriteArchive(const std::string& path, const std::vector<TArchiveMember>& members,
                         const std::function<bool()>& cancelled) {
    // A name of this process's own beside the target. libzip creates the file only when the
    // archive is closed (itself through a temporary file), and we rename it into place.
    const std::string temporary = path + ".part" + std::to_string(getpid());
    auto fail = [&](zip_t* archive, const std::string& what) {
        if (archive != nullptr) {
            zip_discard(archive);
        }
        std::remove(temporary.c_str());
        return what;
    };

    int error = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        return fail(nullptr, "cannot create \"" + temporary + "\"");
    }
    // libzip asks while it writes; a cancelled close removes its own temporary file.
    if (cancelled) {
        zip_register_cancel_callback_with_state(
            archive,
            [](zip_t*, void* state) {
                return (*static_cast<const std::function<bool()>*>(state))() ? 1 : 0;
            },
            nullptr, const_cast<std::function<bool()>*>(&cancelled));
    }
    for (const TArchiveMember& member : members) {
        zip_source_t* source =
            zip_source_buffer(archive, member.Bytes.data(), member.Bytes.size(), 0);
        const zip_int64_t index =
            source != nullptr ? zip_file_add(archive, member.Name.c_str(), source, ZIP_FL_ENC_UTF_8)
                              : -1;
        if (index < 0) {
            zip_source_free(source);
            return fail(archive, "cannot add \"" + member.Name + "\": " + ZipError(archive));
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, entry, member.Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     member.Store ? 0 : 9) != 0 ||
            zip_file_set_dostime(archive, entry, StampTime, StampDate, 0) != 0) {
            return fail(archive, "cannot add \"" + member.Name + "\": " + ZipError(archive));
        }
    }
    if (zip_close(archive) != 0) {
        if (cancelled && cancelled()) {
            return fail(archive, "interrupted; nothing written");
        }
        return fail(archive, "cannot write \"" + path + "\": " + ZipError(archive));
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        return fail(nullptr, "cannot rename the archive to \"" + path + "\"");
    }
    return {};
}
