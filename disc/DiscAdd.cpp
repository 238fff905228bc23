// Adding tracks to a disc folder that --new made (--add).
#include "DiscNew.h"

#include "Description.h"
#include "DescriptionWriter.h"
#include "Disc.h"
#include "DiscMeshes.h"
#include "DiscTexts.h"
#include "MemoryStream.h"
#include "SignalGuard.h"
#include "ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<std::uint8_t>;

// The file's bytes, when it is a regular file no larger than a member may be.
std::optional<TBytes> ReadMember(const fs::path& path) {
    // The calls that take an error code report failure through it instead of throwing, so a
    // missing path simply ends here with no value.
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(path, error);
    // The size is tested before the buffer is allocated, so an oversized file costs no memory.
    if (error || size > MaxMemberSize) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    TBytes bytes(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that became shorter since it was measured counts as unreadable. An empty file is
    // different: it gives an empty vector, not a missing value.
    if (!file || file.gcount() != static_cast<std::streamsize>(size)) {
        return std::nullopt;
    }
    return bytes;
}

// Writes the file whole under a temporary name beside it, then renames it into place. Returns
// what went wrong, or an empty string.
std::string WriteMember(const fs::path& folder, const std::string& name, const TBytes& bytes) {
    const fs::path target = folder / name;
    // The temporary file lies in the same folder, so the rename stays within one file system. For
    // "song.ogg" it is ".song.ogg.adding".
    const fs::path temporary = folder / ("." + name + ".adding");
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // Closing before the test flushes the buffered bytes, so a disk that fills up only at the
        // end is noticed too.
        file.close();
        if (!file) {
            // The reason is taken before the temporary file is removed, since that call may change
            // errno.
            const std::string why = std::strerror(errno);
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return "cannot write \"" + target.string() + "\": " + why;
        }
    }
    std::error_code error;
    // The rename replaces an existing member in one step, so a player reading the folder meets the
    // old file or the new one, not half of one.
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        return "cannot write \"" + target.string() + "\": " + error.message();
    }
    return {};
}

// The seconds of a time text "m:ss" as a made description writes it; 0 for anything else.
double SecondsOf(const std::string& time) {
    // Wants at least one digit before the first colon and exactly two characters after it: "3:05"
    // passes with the colon at 1 and a size of 4, while "12:3" and "1:02:03" give 0.
    const std::size_t colon = time.find(':');
    if (colon == std::string::npos || colon == 0 || time.size() != colon + 3) {
        return 0;
    }
    for (std::size_t i = 0; i < time.size(); ++i) {
        if (i == colon) {
            continue;
        }
        if (time[i] < '0' || time[i] > '9') {
            return 0;
        }
    }
    // Only digits are left around the colon here, so "3:05" gives 3 * 60 + 5 = 185. Seconds above
    // 59 are not refused: "1:75" gives 135.
    return std::stod(time.substr(0, colon)) * 60 + std::stod(time.substr(colon + 1));
}

std::string Text(const TBytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

TBytes Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// The lines of a made description that list the ids, in its order.
std::string LinesListing(const std::string& xml, const std::set<std::string>& ids) {
    // Works on text, so it counts on each entry standing on a line of its own. The space before id
    // and the quotes around the value make the whole attribute match, so "a.ogg" does not find
    // "aa.ogg". The break adds a line once even if several ids match it.
    std::istringstream lines(xml);
    std::string found;
    for (std::string line; std::getline(lines, line);) {
        for (const std::string& id : ids) {
            if (line.find(" id=\"" + id + "\"") != std::string::npos) {
                found += line + "\n";
                break;
            }
        }
    }
    return found;
}

// Puts text in front of the last end tag of the list; false when the description has none.
bool AddToList(std::string& xml, const std::string& list, const std::string& text) {
    // With nothing to add the list need not exist, so a description without an image list is
    // refused only when there are new images for it.
    if (text.empty()) {
        return true;
    }
    // The last end tag is the right one for songs, because a later song list replaces an earlier
    // one when the disc loads.
    const std::size_t end = xml.rfind("</" + list + ">");
    if (end == std::string::npos) {
        return false;
    }
    // At the start of the end tag's line, so that the entries keep to their own lines.
    const std::size_t lineStart = xml.rfind('\n', end);
    // True when only blanks stand between the line break and the end tag. The text then goes in
    // before those blanks, which keeps the tag's indent. For "<songlist></songlist>" on one line
    // it goes directly before the end tag, with a line break in front.
    const bool ownLine =
        lineStart != std::string::npos && xml.find_first_not_of(" \t", lineStart + 1) == end;
    xml.insert(ownLine ? lineStart + 1 : end, ownLine ? text : "\n" + text);
    return true;
}

// Joins the ids of all lists of that kind. Song lists keep their entries in Songs, not Ids, so
// this serves the other kinds.
std::set<std::string> ListIds(const TDescription& description, TListKind kind) {
    std::set<std::string> ids;
    for (const TDescriptionList& list : description.Lists) {
        if (list.Kind == kind) {
            ids.insert(list.Ids.begin(), list.Ids.end());
        }
    }
    return ids;
}

} // namespace

// Reads the disc, then the new tracks, then makes the disc twice in memory: once from the old
// tracks, to recognise members left as they were generated, and once from all tracks, to get the
// new content. The refusals come before the first write, so only an interruption or a failed write
// can leave the folder partly updated. Returns 0 on success and 1 otherwise.
int RunAdd(const TAddTracksRequest& request, TDiscLettering& lettering, std::ostream& out,
           std::ostream& err) {
    const fs::path folder(request.Folder);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        err << "musicdisc: \"" << request.Folder << "\" is no folder; nothing written\n";
        return 1;
    }
    // The disc as it now stands.
    const std::optional<TBytes> described = ReadMember(folder / DiscDescriptionName);
    if (!described) {
        err << "musicdisc: \"" << request.Folder << "\" holds no " << DiscDescriptionName
            << ": --add adds to a disc folder that --new made; nothing written\n";
        return 1;
    }
    TMemoryStream stream(described->data(), described->size());
    const TDescription description = ParseDescription(stream);
    if (description.State != TDescriptionState::Ok) {
        err << "musicdisc: \"" << request.Folder << "\": " << DiscDescriptionName
            << " is not a readable description ("
            << (description.Problems.empty() ? std::string() : description.Problems[0].Detail)
            << "); nothing written\n";
        return 1;
    }
    // Points into description, which must stay unchanged as long as songs is used.
    const TDescriptionList* songs = nullptr;
    for (const TDescriptionList& list : description.Lists) {
        if (list.Kind == TListKind::Songs) {
            songs = &list; // a later song list replaces an earlier one
        }
    }
    if (songs == nullptr) {
        err << "musicdisc: \"" << request.Folder << "\": " << DiscDescriptionName
            << " has no song list to add to; nothing written\n";
        return 1;
    }
    // Counts old and new tracks together, before any track file is read. The value is used again
    // after tracks has been moved away.
    const std::size_t count = songs->Songs.size() + request.Tracks.size();
    if (count > static_cast<std::size_t>(MaxRingSpheres)) {
        err << "musicdisc: the disc would hold " << count
            << " tracks; a disc made by --new holds at most " << MaxRingSpheres << "\n";
        return 1;
    }

    // The disc's own tracks, read back, and the new ones, read and probed as --new does.
    std::vector<TMadeTrack> tracks;
    std::uint64_t total = 0;
    bool refused = false;
    for (const TSongEntry& song : songs->Songs) {
        TMadeTrack track;
        track.Member = song.Id;
        track.Type = song.Kind;
        // The length is read back from the written time, not probed again; a time in another form
        // counts as 0 seconds.
        track.Seconds = SecondsOf(song.Time);
        track.Title = song.Title;
        track.Artist = song.Artist;
        // A song whose file cannot be read keeps its place with no bytes, so the positions still
        // agree with the song list; it adds nothing to the total.
        if (std::optional<TBytes> bytes = ReadMember(folder / song.Id)) {
            track.Bytes = std::move(*bytes);
        }
        total += track.Bytes.size();
        tracks.push_back(std::move(track));
    }
    // Marks the border in tracks: entries below kept are the disc's own, the rest are new. The new
    // track at i has its file name and member at i - kept, so with kept at 5, track 6 uses
    // members[1].
    const std::size_t kept = tracks.size();
    std::vector<std::string> fileNames;
    for (const std::string& path : request.Tracks) {
        // A bad file does not end the loop, so one run goes through all the given files before it
        // refuses.
        std::optional<TMadeTrack> track = ReadMadeTrack(path, request.Artist, err);
        if (!track) {
            refused = true;
            continue;
        }
        total += track->Bytes.size();
        fileNames.push_back(fs::path(path).filename().string());
        tracks.push_back(std::move(*track));
    }
    if (!TracksFitOnADisc(total, err)) {
        refused = true;
    }
    if (refused) {
        err << "musicdisc: nothing written\n";
        return 1;
    }

    // Member names for the new tracks, apart from every name the folder and the disc take.
    std::vector<std::string> reserved = MadeMemberNames(static_cast<int>(count));
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        reserved.push_back(entry.path().filename().string());
    }
    const std::vector<std::string> members = UniqueMemberNames(fileNames, reserved);
    std::set<std::string> trackMembers;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (i >= kept) {
            tracks[i].Member = members[i - kept];
        }
        trackMembers.insert(tracks[i].Member);
    }

    // What --new made of the disc as it stood, and what it makes of it now.
    bool lettered = true;
    // The reference copy for finding the author's changes: the old title and old tracks are made
    // into a disc again, and a file in the folder with the same bytes counts as untouched. This
    // depends on MakeDisc giving the same bytes for the same input. The tracks are copied because
    // the second call still needs them.
    std::map<std::string, TBytes> made;
    for (TMadeMember& member :
         MakeDisc(description.Title,
                  std::vector<TMadeTrack>(tracks.begin(), tracks.begin() + std::ptrdiff_t(kept)),
                  lettering, lettered)) {
        made[member.Name] = std::move(member.Bytes);
    }
    std::string title = description.Title;
    // Without a requested title the old one stays. A requested one that DescriptionText leaves
    // empty becomes "Untitled".
    if (request.Title) {
        title = DescriptionText(*request.Title);
        if (title.empty()) {
            title = "Untitled";
        }
    }
    // The lines for the final report are built now because the next MakeDisc call takes tracks
    // over. Numbers count from 1 on the whole disc: with five old tracks the first new one is
    // listed as 6.
    std::vector<std::string> listing;
    for (std::size_t i = kept; i < tracks.size(); ++i) {
        const TMadeTrack& track = tracks[i];
        listing.push_back("  " + std::to_string(i + 1) + "  " + track.Member + ": " + track.Title +
                          (track.Artist.empty() ? std::string() : " by " + track.Artist) + " (" +
                          TimeText(track.Seconds) + ")");
    }
    const std::vector<TMadeMember> remade = MakeDisc(title, std::move(tracks), lettering, lettered);
    if (!lettered) {
        err << "musicdisc: no font found for the title's letters; the logo is a plain bar\n";
    }

    // The new tracks and what --new generated, where the author left it as it was made.
    std::vector<std::pair<std::string, const TBytes*>> writes;
    std::vector<std::string> notes;
    std::string newDescription;
    for (const TMadeMember& member : remade) {
        // The description is only set aside here, since it may have to be merged with the author's
        // text instead of replaced.
        if (member.Name == DiscDescriptionName) {
            newDescription = Text(member.Bytes);
            continue;
        }
        const std::optional<TBytes> current = ReadMember(folder / member.Name);
        // A track file that can be read from the folder is left alone, whatever MakeDisc returned
        // for it. New tracks got names the folder did not have, so they are the ones written here.
        if (trackMembers.count(member.Name) != 0) {
            if (!current) {
                writes.push_back({member.Name, &member.Bytes});
            }
            continue;
        }
        const auto before = made.find(member.Name);
        // A generated member is written when the folder lacks it, even if it was deleted on
        // purpose, or when it still equals the reference copy. Any other content is the author's
        // and is kept with a note.
        if (!current || (before != made.end() && *current == before->second)) {
            // A member that comes out the same as before is not written again.
            if (!current || *current != member.Bytes) {
                writes.push_back({member.Name, &member.Bytes});
            }
        } else {
            // Meshes[3] is the sphere mesh, whose group i stands for track i, so a kept one gets
            // the extra warning. The index follows the order of the table in Disc.h.
            notes.push_back("kept " + member.Name +
                            ": changed since --new made it, so it is not remade" +
                            (member.Name == FixedNames.Meshes[3].Name
                                 ? "; its sphere groups do not stand for the new tracks"
                                 : ""));
        }
    }
    // The description: made anew where the author left it, else added to.
    std::string descriptionText = Text(*described);
    if (*described == made[DiscDescriptionName]) {
        descriptionText = newDescription;
    } else {
        // The new description is parsed as well, to learn which images and materials it lists for
        // the larger disc.
        TMemoryStream remadeStream(newDescription.data(), newDescription.size());
        const TDescription fresh = ParseDescription(remadeStream);
        std::set<std::string> newSongs;
        for (std::size_t i = kept; i < count; ++i) {
            newSongs.insert(members[i - kept]);
        }
        std::set<std::string> newImages;
        std::set<std::string> newMaterials;
        for (const auto& [kind, added] : {std::pair{TListKind::Images, &newImages},
                                          std::pair{TListKind::Materials, &newMaterials}}) {
            // Only ids the author's description does not list yet are added: with a and b there
            // and a, b and c in the new one, just c is inserted, so no entry is doubled.
            const std::set<std::string> had = ListIds(description, kind);
            for (const std::string& id : ListIds(fresh, kind)) {
                if (had.count(id) == 0) {
                    added->insert(id);
                }
            }
        }
        // Stops at the first list that is missing. Text already inserted for an earlier list does
        // no harm, as descriptionText is still only in memory.
        if (!AddToList(descriptionText, "songlist", LinesListing(newDescription, newSongs)) ||
            !AddToList(descriptionText, "imagelist", LinesListing(newDescription, newImages)) ||
            !AddToList(descriptionText, "materiallist",
                       LinesListing(newDescription, newMaterials))) {
            err << "musicdisc: \"" << request.Folder << "\": " << DiscDescriptionName
                << " lacks one of its song, image and material lists; nothing written\n";
            return 1;
        }
        if (request.Title && title != description.Title) {
            // Covers the root's start tag only up to the title's closing quote, so attributes
            // after it, such as a greeting, stay as they are.
            const std::string was = "<musicdisc title=\"" + description.Title + "\"";
            if (const std::size_t at = descriptionText.find(was); at != std::string::npos) {
                descriptionText.replace(at, was.size(), "<musicdisc title=\"" + title + "\"");
            }
        }
        notes.push_back(std::string(DiscDescriptionName) +
                        ": changed since --new made it; the new tracks, their pictures and "
                        "materials are added to its lists, the rest is left as it is");
    }
    // Needs a name of its own because writes keeps its address. Being written after the members,
    // the description does not list a new one before its file is in place.
    const TBytes descriptionBytes = Bytes(descriptionText);
    writes.push_back({DiscDescriptionName, &descriptionBytes}); // last: a player reloads once

    TSignalGuard signals;
    for (const auto& [name, bytes] : writes) {
        // Checked between files, so an interruption lets the current member finish and then stops
        // before the next.
        if (TSignalGuard::Interrupted()) {
            err << "musicdisc: interrupted; the disc in \"" << request.Folder
                << "\" is partly updated: run --add again with the tracks not yet listed\n";
            // The message is flushed first because raising the signal may end the program; the
            // return covers the case that it does not.
            err.flush();
            signals.Raise();
            return 1;
        }
        // Members written before the failure stay in the folder, which is why this message does
        // not say that nothing was written.
        if (const std::string failure = WriteMember(folder, name, *bytes); !failure.empty()) {
            err << "musicdisc: " << failure << "\n";
            return 1;
        }
    }
    out << "added " << listing.size() << (listing.size() == 1 ? " track" : " tracks")
        << " to the disc \"" << title << "\" in " << request.Folder << ":\n";
    for (const std::string& line : listing) {
        out << line << "\n";
    }
    for (const std::string& note : notes) {
        out << note << "\n";
    }
    out << "play it: musicdisc " << request.Folder << "\n";
    return 0;
}
