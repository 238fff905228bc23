// The image pool: loads images from the content archive and finds them by name.
#include "ImagePool.h"

bool TImagePool::Load(const std::string& name, TResource& resource) {
    TMemoryStream stream;
    if (!resource.Extract(name, stream)) {
        return false;
    }
    auto bitmap = std::make_unique<TOpenILBitmap>();
    if (!bitmap->LoadFromStream(stream)) {
        return false;
    }
    TImageEntry entry;
    entry.Name = name;
    entry.Width = bitmap->Width();
    entry.Height = bitmap->Height();
    // The size is read before this move, which leaves bitmap null.
    entry.Bitmap = std::move(bitmap);
    Items.push_back(std::move(entry));
    Count = static_cast<std::int32_t>(Items.size());
    return true;
}

TOpenILBitmap* TImagePool::Find(const std::string& name) const {
    // Entries are compared in load order, so a later load of the same name stays hidden behind the
    // first.
    for (const TImageEntry& entry : Items) {
        if (entry.Name == name) {
            // The pointer outlives growth of Items, since only the unique_ptr moves, not the
            // bitmap.
            return entry.Bitmap.get();
        }
    }
    return nullptr;
}
