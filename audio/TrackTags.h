// A stream's tags through TagLib: the title, artist and cover picture a tagged file carries, and
// the file's bytes with the tags a music library reads written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a tagged file names itself by. Texts in UTF-8, empty when it names none.
struct TTrackTags {
    std::string Title;
    std::string Artist;
    std::vector<std::uint8_t> Picture; // the front cover, else the first picture; its own bytes
};

// The tags of data in a format TagLib knows (FLAC, Ogg Vorbis, Opus, MP3, WAV, AIFF); empty for
// any other data.
TTrackTags ReadTrackTags(const void* data, std::size_t size);

// The tags an exported file gets.
struct TTagsToWrite {
    std::string Title;
    std::string Artist;
    std::string Album;
    std::int32_t Track = 0; // from 1
    std::int32_t TrackCount = 0;
    std::vector<std::uint8_t> CoverPng; // embedded as the front cover; none when empty
};

struct TTaggedFile {
    std::vector<std::uint8_t> Bytes;
    std::string Extension; // of the file's format, without the dot: flac, ogg, opus, mp3, wav, aiff
};

// The file with its texts replaced by tags (other texts it holds stay) and its pictures by the
// cover; its audio stays as it is. Nothing for data in a format TagLib does not write.
std::optional<TTaggedFile> RetagFile(const std::vector<std::uint8_t>& bytes,
                                     const TTagsToWrite& tags);
