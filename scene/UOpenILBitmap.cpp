// Decoding images through DevIL into a 32-bit QImage.
#include "UOpenILBitmap.h"

#include <IL/il.h>

#include <limits>
#include <mutex>

namespace {

// One DevIL image, created and bound for the lifetime of the object.
class BoundImage {
public:
    BoundImage() {
        ilGenImages(1, &Id);
        ilBindImage(Id);
    }
    ~BoundImage() { ilDeleteImages(1, &Id); }
    BoundImage(const BoundImage&) = delete;
    BoundImage& operator=(const BoundImage&) = delete;

private:
    ILuint Id = 0;
};

void AskForUpperLeftOrigin() {
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    ilEnable(IL_ORIGIN_SET);
}

bool SizeAcceptable(ILint width, ILint height) {
    return width > 0 && height > 0 && width <= MaxImageSide && height <= MaxImageSide &&
           static_cast<std::int64_t>(width) * height * 4 <= MaxImageBytes;
}

// Copies the bound image into image; an image that failed to load, or one too large to copy,
// is first replaced by DevIL's default image.
bool CopyBoundImage(bool loaded, QImage& image) {
    if (!loaded || !SizeAcceptable(ilGetInteger(IL_IMAGE_WIDTH), ilGetInteger(IL_IMAGE_HEIGHT))) {
        ilDefaultImage();
    }
    while (ilGetError() != IL_NO_ERROR) {
        // DevIL keeps its errors on a stack; nothing reads them.
    }
    const ILint width = ilGetInteger(IL_IMAGE_WIDTH);
    const ILint height = ilGetInteger(IL_IMAGE_HEIGHT);
    image = QImage();
    if (!SizeAcceptable(width, height)) {
        return false;
    }
    QImage copy(width, height, QImage::Format_ARGB32);
    if (copy.isNull() || copy.bytesPerLine() != static_cast<qsizetype>(width) * 4) {
        return false;
    }
    if (ilCopyPixels(0, 0, 0, static_cast<ILuint>(width), static_cast<ILuint>(height), 1, IL_BGRA,
                     IL_UNSIGNED_BYTE, copy.bits()) == 0) {
        return false;
    }
    image = std::move(copy);
    return true;
}

} // namespace

void InitImageLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { ilInit(); });
}

bool TOpenILBitmap::LoadFromStream(TMemoryStream& stream) {
    BoundImage bound;
    AskForUpperLeftOrigin();
    bool loaded = false;
    if (stream.Size() > 0 && stream.Size() <= std::numeric_limits<ILuint>::max()) {
        loaded =
            ilLoadL(IL_TYPE_UNKNOWN, stream.Data(), static_cast<ILuint>(stream.Size())) == IL_TRUE;
    }
    return CopyBoundImage(loaded, Image);
}

bool TOpenILBitmap::LoadFromFile(const std::string& fileName) {
    BoundImage bound;
    AskForUpperLeftOrigin();
    const bool loaded = ilLoadImage(fileName.c_str()) == IL_TRUE;
    return CopyBoundImage(loaded, Image);
}
