// Entry functions that feed one input of arbitrary bytes to each of the program's readers the
// way the program calls them. The fuzz targets and the regression test share them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzentry {

// The XML reader, then a walk over the tree it built.
void Xml(const std::uint8_t* data, std::size_t size);
// The OBJ loader followed by the draw arrays, the group bounds and picking.
void Obj(const std::uint8_t* data, std::size_t size);
// The material file reader.
void Material(const std::uint8_t* data, std::size_t size);
// Image decoding from memory as the image pool does it.
void Image(const std::uint8_t* data, std::size_t size);
// A whole disc from a zip archive held in memory, loaded without a window; every loaded track is
// probed by the decoders.
void Disc(const std::uint8_t* data, std::size_t size);
// A stream's tags read through TagLib as --new reads them, then rewritten as --export does.
void Tags(const std::uint8_t* data, std::size_t size);

} // namespace fuzzentry
