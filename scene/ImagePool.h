// The image pool: every decoded image of the disc under its archive member name.
#pragma once

#include "Bitmap.h"
#include "Resource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TImageEntry {
    std::string Name; // the archive member the image was loaded from
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::unique_ptr<TOpenILBitmap> Bitmap; // owned by the pool
};

class TImagePool {
public:
    std::int32_t Count = 0;
    std::vector<TImageEntry> Items; // in load order, exactly Count long

    // Extracts member name, decodes it and appends an entry (also when DevIL could not decode
    // it: the entry then holds DevIL's default image). False, with nothing appended, when the
    // member is missing or no bitmap could be made.
    bool Load(const std::string& name, TResource& resource);
    // The bitmap of the first entry named exactly name (case counts), or null.
    TOpenILBitmap* Find(const std::string& name) const;
};
