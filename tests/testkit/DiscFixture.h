// Small disc content made on the spot for the program's tests: streams, pictures, meshes,
// material files and disc descriptions, packed into real zip archives.
#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace discfixture {

// A 16-bit stereo WAV stream of a quiet tone.
std::string WavBytes(double seconds, int rate = 44100);
// An uncompressed 24-bit BMP picture of a gradient (see DiscImage.h for pictures of other
// content).
std::string BmpBytes(int width, int height);
// One small tetrahedron per group name, each at its own place, all with the given material.
std::string TetrahedraObj(const std::vector<std::string>& groups, const std::string& material);
// A material file of version 1.0 with the given name and optional texture image.
std::string MaterialIni(const std::string& name, const std::string& texture = {});

struct Song {
    std::string Id;
    std::string Title;
    std::string Artist;
    std::string Time;
    std::string Type; // written as given; "-" leaves the attribute out
};

// One list of the description: its element name and the ids of its items; songs go in Songs.
struct List {
    std::string Name; // "songlist", "imagelist", "materiallist", "meshlist" or any other
    std::vector<std::string> Ids;
    std::vector<Song> Songs;
};

// A description with the prolog, root name and title (title "-" leaves the attribute out).
std::string Description(const std::string& title, const std::vector<List>& lists,
                        const std::string& root = "musicdisc");

// A complete disc: two stream tracks, a material, the four fixed meshes with one sphere group per
// track, a flake texture and the strip picture.
std::vector<testsupport::ZipMember> CompleteDisc();

// A line of a folder disc's check as the same disc in an archive words it: "missing from the
// folder" becomes "missing from the archive" and the like.
std::string InArchiveWords(std::string line);

} // namespace discfixture
