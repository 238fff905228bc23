// Packing an unpacked disc folder into the zip archive that ships it: the disc check first, then
// every file of the folder that the disc uses, in a fixed order with a fixed time stamp, so that
// the same folder always gives the same bytes.
#pragma once

#include "Description.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The members a disc uses, in packing order: the description, then the members its lists name,
// in document order, then the fixed members the lists leave out; each name once.
std::vector<std::string> UsedMembers(const TDescription& description);

// Whether track data is compressed already (Ogg Vorbis or Opus, FLAC, MP3): such tracks are
// stored, everything else is deflated.
bool CompressedTrack(const std::vector<std::uint8_t>& bytes);

// Checks the disc in folder and, when the check finds no problem or force is set, writes the
// archive. The problems go to err, one line each; the files of the folder that the disc does not
// use ("not packed: NAME") and the summary go to out. Returns the exit status: 0 when the archive
// was written, 1 when problems stopped it or it could not be written (nothing is left at archive
// then, and an archive that was there stays as it was).
int RunPack(const std::string& folder, const std::string& archive, bool force, std::ostream& out,
            std::ostream& err);
