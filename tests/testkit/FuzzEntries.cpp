// Entry functions shared by the fuzz targets and the regression test.
#include "FuzzEntries.h"

#include "Bitmap.h"
#include "Disc.h"
#include "ImagePool.h"
#include "Material.h"
#include "MemoryStream.h"
#include "Mesh.h"
#include "Playback.h"
#include "Resource.h"
#include "Scene.h"
#include "TrackProbe.h"
#include "TrackTags.h"
#include "XmlReader.h"

#include <stdexcept>
#include <vector>

namespace fuzzentry {

namespace {

// Reads every field of the tree so that a broken one shows under the sanitizers.
std::size_t Walk(const TXMLTag& tag, int depth) {
    // The root is depth 1, so the throw starts at MaxXMLDepth + 2. Nothing here catches it, so a
    // broken tree ends the caller's run instead of passing quietly.
    if (depth > MaxXMLDepth + 1) {
        throw std::logic_error("XML tree deeper than the reader allows");
    }
    // The sign is tested before each cast, since a negative count would turn into a huge size_t.
    // The loops below index by these counts, so they must match the arrays first.
    if (tag.AttrCount < 0 || static_cast<std::size_t>(tag.AttrCount) != tag.AttrNames.size() ||
        tag.AttrNames.size() != tag.AttrValues.size() || tag.ChildCount < 0 ||
        static_cast<std::size_t>(tag.ChildCount) != tag.Children.size()) {
        throw std::logic_error("XML element counts disagree with its arrays");
    }
    std::size_t total = tag.Name.size() + tag.Text.size();
    for (std::int32_t i = 0; i < tag.AttrCount; ++i) {
        total += tag.AttrNames[static_cast<std::size_t>(i)].size() +
                 tag.AttrValues[static_cast<std::size_t>(i)].size();
    }
    // AttrNames[0] exists only when there is at least one attribute; looking it up by name also
    // exercises the search.
    if (tag.AttrCount > 0) {
        total += tag.GetAttribute(tag.AttrNames[0]).size();
    }
    for (std::int32_t i = 0; i < tag.ChildCount; ++i) {
        const auto& child = tag.Children[static_cast<std::size_t>(i)];
        // Checked before the recursive call below dereferences the child.
        if (!child) {
            throw std::logic_error("XML element holds an empty child slot");
        }
        total += Walk(*child, depth + 1);
    }
    return total;
}

void Pick(const TMesh& mesh) {
    // One ray straight down the z axis, two slanted ones, and one with a zero direction, which has
    // no length to divide by. The names found are dropped: the point is that picking returns.
    const TRay rays[] = {
        {{0, 0, 10}, {0, 0, -1}},
        {{0, 0, 0}, {1, 0.5f, 0.25f}},
        {{5, -5, 5}, {-1, 1, -1}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const TRay& ray : rays) {
        const std::string name = PickGroup(mesh, ray);
        (void)name;
    }
}

} // namespace

void Xml(const std::uint8_t* data, std::size_t size) {
    TMemoryStream stream(data, size);
    TXMLFile file;
    // Input that the reader rejects is a normal outcome and ends here without an error.
    if (file.LoadFromStream(stream) && file.Root) {
        Walk(*file.Root, 1);
    }
}

void Obj(const std::uint8_t* data, std::size_t size) {
    TMemoryStream stream(data, size);
    TMesh mesh;
    // The result is not looked at, so the steps below also run on whatever a failed load leaves in
    // the mesh.
    mesh.LoadFromStream(stream);
    mesh.BuildInterleaved();
    CalcGroupBounds(mesh);
    Pick(mesh);
}

void Material(const std::uint8_t* data, std::size_t size) {
    TMemoryStream stream(data, size);
    TMaterial material;
    material.LoadFromStream(stream);
}

void Image(const std::uint8_t* data, std::size_t size) {
    InitImageLibrary();
    TMemoryStream stream(data, size);
    TOpenILBitmap bitmap;
    if (bitmap.LoadFromStream(stream)) {
        // ScanLine(Height() - 1) below needs at least one row, and the last index at least one
        // column.
        if (bitmap.Width() <= 0 || bitmap.Height() <= 0) {
            throw std::logic_error("a loaded bitmap has no pixels");
        }
        // Touch the first and last row as the texture upload does.
        volatile std::uint8_t first = bitmap.ScanLine(0)[0];
        // Four bytes a pixel: at width 3 the last byte of the row is 4 * 3 - 1 = 11. The volatile
        // targets keep the compiler from dropping the reads.
        volatile std::uint8_t last =
            bitmap.ScanLine(bitmap.Height() - 1)[4 * static_cast<std::size_t>(bitmap.Width()) - 1];
        (void)first;
        (void)last;
    }
}

void Disc(const std::uint8_t* data, std::size_t size) {
    InitImageLibrary();
    TDisc disc;
    // The archive has to be registered before Load, which has no other source here.
    disc.Resource.AddMemorySource(std::vector<std::uint8_t>(data, data + size));
    disc.Load();
    for (const TSongInfo& track : disc.Playback.Tracks) {
        if (track.Loaded) {
            ProbeTrack(track.Data.data(), track.Data.size(), track.Kind);
        }
    }
    for (const auto& mesh : disc.Scene.Meshes) {
        mesh->BuildInterleaved();
        CalcGroupBounds(*mesh);
        Pick(*mesh);
    }
}

void Tags(const std::uint8_t* data, std::size_t size) {
    const TTrackTags tags = ReadTrackTags(data, size);
    const std::vector<std::uint8_t> bytes(data, data + size);
    // Only the eight bytes of the PNG signature, with no picture behind them.
    const std::vector<std::uint8_t> cover = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Title and artist come from the input itself, so whatever text the reader accepted also goes
    // through the writer.
    const auto tagged = RetagFile(bytes, {tags.Title, tags.Artist, "Album", 1, 2, cover});
    if (tagged) {
        ReadTrackTags(tagged->Bytes.data(), tagged->Bytes.size());
    }
}

} // namespace fuzzentry
