// The cover drawn offscreen through the frame's glow passes, and its cache.
#include "CoverArt.h"

#include "Camera.h"
#include "Disc.h"
#include "DiscImage.h"
#include "FolderSource.h"
#include "Glow.h"
#include "Orbit.h"
#include "RenderTexture.h"
#include "Renderer.h"

#include <QCryptographicHash>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Draws a disc's cover without a window and keeps the resulting PNG files in a small cache.
// CachedCover runs the show: it looks for a file named by the disc's content hash, calls the draw
// function it was given only when there is none, and then thins out old covers. DrawCoverOffscreen
// can do that drawing, making a context of its own around DrawCoverPng, which works in whichever
// context is current. Failures come back as an empty result with the reason in why, except from
// the hash and folder functions, which just return an empty string.
void* ResolveCurrent(const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context != nullptr ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

bool AddFile(QCryptographicHash& hash, const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    char block[65536];
    // The last block is usually short, which makes read fail although bytes arrived, so gcount
    // decides whether to go on. A file of 100000 bytes is hashed as 65536 and then 34464 bytes;
    // the third read gets nothing and ends the loop.
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        hash.addData(QByteArrayView(block, file.gcount()));
    }
    // Reaching the end also sets the fail state, so only bad tells a real read error from a normal
    // end. An empty file adds nothing and still succeeds.
    return !file.bad();
}

} // namespace

std::vector<std::uint8_t> DrawCoverPng(TRenderer& renderer, TScene& scene, std::string& why) {
    auto target = TOffscreenFramebuffer::Create(renderer, CoverSide, CoverSide);
    if (target == nullptr) {
        why = "the OpenGL context has no framebuffer objects";
        return {};
    }
    // The orbit's first pose: angle 0 at the clock's start, nothing picked.
    TCamera camera;
    TOrbit orbit;
    orbit.UpdateCamera(camera, nullptr, CoverSide, CoverSide, 0);
    TGlowTextures glow;
    for (auto& texture : glow) {
        texture = std::make_unique<TTexture>(64, 64);
    }
    target->Begin();
    camera.Apply();
    RenderFrame(renderer, &scene, glow, nullptr, CoverSide, CoverSide, [] {});
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(CoverSide) * CoverSide * 4);
    // Alignment 1 packs the rows without padding, as the row arithmetic below assumes. The pixels
    // must be read before End, while the offscreen target is still the one being drawn to.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, CoverSide, CoverSide, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    target->End();

    // The framebuffer's rows go bottom first.
    TPicture picture(CoverSide, CoverSide);
    for (std::int32_t y = 0; y < CoverSide; ++y) {
        // Picture row 0 comes from framebuffer row 511, which starts at byte 511 * 2048 = 1046528.
        const std::uint8_t* row =
            rgba.data() + static_cast<std::size_t>(CoverSide - 1 - y) * CoverSide * 4;
        for (std::int32_t x = 0; x < CoverSide; ++x) {
            // The alpha left over from the drawing passes is replaced by 255, so the cover is
            // opaque.
            picture.At(x, y) = {row[4 * x], row[4 * x + 1], row[4 * x + 2], 255};
        }
    }
    const std::string png = EncodePng(picture, false);
    return {png.begin(), png.end()};
}

// The context has to stay current for as long as the renderer lives, so the steps run in a fixed
// order: make the context current, prepare the disc, draw, release the scene, destroy the
// renderer, and only then let go of the context. When drawing fails, png stays empty and
// DrawCoverPng has already set why.
std::vector<std::uint8_t> DrawCoverOffscreen(TDisc& disc, std::string& why) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface)) {
        why = "no OpenGL context to draw it in";
        return {};
    }
    std::vector<std::uint8_t> png;
    {
        // The renderer's names go before the context does.
        TRenderer renderer(TGLOffer::OfCurrentContext(), &ResolveCurrent);
        disc.Prepare(renderer);
        png = DrawCoverPng(renderer, disc.Scene, why);
        renderer.Release(disc.Scene);
    }
    context.doneCurrent();
    return png;
}

// A variable that is unset, empty or a relative path is passed over, so the cache never depends on
// the current folder.
std::string CoverCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && fs::path(cache).is_absolute()) {
        return (fs::path(cache) / "musicdisc").string();
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && fs::path(home).is_absolute()) {
        return (fs::path(home) / ".cache" / "musicdisc").string();
    }
    return {};
}

std::string DiscContentHash(const std::string& source) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::error_code error;
    if (fs::is_directory(source, error)) {
        // The files the disc's members can be, as the folder source walks them (hidden ones
        // passed over), in the order of their names.
        std::vector<std::pair<std::string, fs::path>> files;
        WalkFolder(source, false, [&](const fs::directory_entry& entry, const std::string& name) {
            std::error_code kind;
            if (entry.is_regular_file(kind)) {
                files.emplace_back(name, entry.path());
            }
            return true;
        });
        // Directory listings come in no fixed order; without sorting, the same files could hash
        // differently from one run to the next.
        std::sort(files.begin(), files.end());
        for (const auto& [name, file] : files) {
            // The name with its end, so that no two listings hash alike.
            hash.addData(QByteArrayView(name.data(), static_cast<qsizetype>(name.size() + 1)));
            // The size in front of the bytes marks where a file's content ends and the next name
            // begins. A file "a" holding "xy" feeds in the name, a zero byte, "2", a newline and
            // "xy".
            const std::string size = std::to_string(fs::file_size(file, error)) + '\n';
            hash.addData(QByteArrayView(size.data(), static_cast<qsizetype>(size.size())));
            if (!AddFile(hash, file)) {
                return {};
            }
        }
    } else if (!AddFile(hash, source)) {
        return {};
    }
    // Half of the 64 hexadecimal digits are kept, which is 128 bits and enough to tell discs apart
    // in a file name.
    return hash.result().toHex().left(32).toStdString();
}

std::string CachedCover(const std::string& folder, const std::string& hash,
                        const std::function<std::vector<std::uint8_t>(std::string& why)>& draw,
                        std::string& why) {
    if (folder.empty()) {
        why = "no cache folder (neither XDG_CACHE_HOME nor HOME is set)";
        return {};
    }
    if (hash.empty()) {
        why = "the disc cannot be read";
        return {};
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        why = "cannot make " + folder + ": " + error.message();
        return {};
    }
    const fs::path cover = fs::path(folder) / ("cover-" + hash + ".png");
    if (fs::is_regular_file(cover, error)) {
        // The modification time serves as the time of last use, which the thinning below sorts by.
        // A failure here is ignored, as the cover itself is usable.
        fs::last_write_time(cover, fs::file_time_type::clock::now(), error);
    } else {
        const std::vector<std::uint8_t> png = draw(why);
        if (png.empty()) {
            return {};
        }
        // Written beside its place and renamed, so that no reader sees half a picture.
        const fs::path partial = fs::path(folder) / (".cover-" + hash + ".png.part");
        {
            std::ofstream file(partial, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(png.data()),
                       static_cast<std::streamsize>(png.size()));
            // Closing flushes the buffer, so a full disk may show only now; the state is therefore
            // tested after close. The error number is saved first because removing the file can
            // change it.
            file.close();
            if (!file) {
                const int code = errno;
                fs::remove(partial, error);
                why = "cannot write to " + folder + ": " + std::strerror(code);
                return {};
            }
        }
        fs::rename(partial, cover, error);
        if (error) {
            why = "cannot write to " + folder + ": " + error.message();
            fs::remove(partial, error);
            return {};
        }
    }

    // The most recently used covers stay.
    std::vector<std::pair<fs::file_time_type, fs::path>> covers;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("cover-") && name.ends_with(".png") && entry.is_regular_file(error)) {
            covers.emplace_back(entry.last_write_time(error), entry.path());
        }
    }
    // Newest first, since the pairs compare by time and then by path. With ten covers, those at
    // index 8 and 9 go.
    std::sort(covers.begin(), covers.end(), [](const auto& a, const auto& b) { return a > b; });
    for (std::size_t i = KeptCovers; i < covers.size(); ++i) {
        // The cover being returned is spared even when others carry later times, so one more than
        // KeptCovers can remain. Errors while thinning out do not affect the result.
        if (covers[i].second != cover) {
            fs::remove(covers[i].second, error);
        }
    }
    return cover.string();
}
