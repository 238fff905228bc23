// Writing a zip archive: members in the given order with one fixed time stamp, so that the same
// members always give the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TArchiveMember {
    std::string Name;
    std::vector<std::uint8_t> Bytes;
    bool Store = false; // kept as is instead of deflated
};

// Writes the members to a temporary file beside path and renames it to path once it is complete,
// so that a failure leaves neither a partial archive nor a changed file at path. cancelled, when
// given, is asked now and then while the archive is written: true gives up, with nothing left.
// Returns what went wrong, or an empty string.
std::string WriteArchive(const std::string& path, const std::vector<TArchiveMember>& members,
                         const std::function<bool()>& cancelled = {});
