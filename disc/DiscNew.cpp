// The disc maker behind --new.
#include "DiscNew.h"

#include "Bitmap.h"
#include "DescriptionWriter.h"
#include "Disc.h"
#include "DiscMeshes.h"
#include "DiscTexts.h"
#include "FolderWriter.h"
#include "SignalGuard.h"
#include "TrackProbe.h"
#include "TrackTags.h"
#include "ZipArchive.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The track's bytes, or why they cannot be had.
bool ReadTrack(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
    // Passing an error code keeps these file system calls from throwing, so a bad path becomes a
    // refusal in why. The status follows symbolic links: a link to a regular file is read like the
    // file itself.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        why = "no such file";
        return false;
    }
    // Refuses folders, and also pipes and devices, which have no fixed size to read up to.
    if (!fs::is_regular_file(status)) {
        why = "not a file";
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    // Checked before the buffer is sized, so that an oversized file costs no memory.
    if (size > MaxMemberSize) {
        why = "larger than the 256 MiB a disc member may hold";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // Fewer bytes arrive when the file shrinks after its size was taken or a read fails; a partial
    // track is never passed on. An empty file gets through here with no bytes and is left to the
    // probe.
    if (file.gcount() != static_cast<std::streamsize>(size)) {
        why = "cannot be read whole";
        return false;
    }
    return true;
}

// The largest side a cover picture keeps as a sphere's texture.
constexpr int MaxCoverTextureSide = 256;

// A tagged picture as a sphere's texture: decoded as the disc's images are, scaled to sides that
// are powers of two. Nothing when it does not decode.
std::optional<TPicture> CoverTexture(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    if (!ImageDecodes(stream)) {
        return std::nullopt;
    }
    // The decode test above used the same stream, so loading has to start again from its first
    // byte.
    stream.Seek(0);
    TOpenILBitmap bitmap;
    if (!bitmap.LoadFromStream(stream) || !bitmap.Failure.empty() || bitmap.Width() <= 0 ||
        bitmap.Height() <= 0) {
        return std::nullopt;
    }
    TPicture picture(bitmap.Width(), bitmap.Height());
    for (std::int32_t y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (std::int32_t x = 0; x < bitmap.Width(); ++x) {
            // The bitmap holds four bytes a pixel, and the first and third change places on the
            // way into the picture. For x = 3 the bytes at 14, 13 and 12 are taken in that order;
            // the one at 15 is dropped and 255 makes the texel opaque.
            picture.At(x, y) = {row[4 * x + 2], row[4 * x + 1], row[4 * x], 255};
        }
    }
    return ScaledToPowerOfTwo(picture, MaxCoverTextureSide);
}

std::string FileName(const std::string& path) {
    return fs::path(path).filename().string();
}

// The disc's title without --title: the folder's own name ("." and "discs/ep/" name theirs).
std::string FolderTitle(const std::string& folder) {
    fs::path path(folder);
    // A trailing slash leaves an empty last part: "discs/ep/" steps up once to "discs/ep", which
    // has a name. A root is its own parent, so without the last test "/" would loop forever.
    while (path.has_parent_path() && !path.has_filename() && path != path.root_path()) {
        path = path.parent_path();
    }
    std::error_code error;
    const std::string name = path.filename().string();
    // A relative name such as "." says nothing by itself, so it is resolved against the working
    // folder first. A root still gives an empty name, which the caller must handle.
    if (name.empty() || name == "." || name == "..") {
        path = fs::weakly_canonical(fs::absolute(path, error), error);
        return path.filename().string();
    }
    return name;
}

} // namespace

bool TracksFitOnADisc(std::uint64_t total, std::ostream& err) {
    if (total <= MaxDiscContentBytes) {
        return true;
    }
    // Shifting by 20 bits turns bytes into whole MiB: 1610612736 bytes are shown as 1536.
    err << "musicdisc: the tracks take " << (total >> 20)
        << " MiB together; a disc holds at most 1024 MiB\n";
    return false;
}

std::optional<TMadeTrack> ReadMadeTrack(const std::string& path,
                                        const std::optional<std::string>& artist,
                                        std::ostream& err) {
    TMadeTrack track;
    std::string why;
    if (!ReadTrack(path, track.Bytes, why)) {
        err << "musicdisc: \"" << path << "\": " << why << "\n";
        return std::nullopt;
    }
    const TTrackProbe probe = ProbeTrack(track.Bytes.data(), track.Bytes.size());
    // Past this test the kind is known to be set, which the dereference further down relies on.
    if (!probe.Decodes || !probe.Kind) {
        err << "musicdisc: \"" << path
            << "\": not a track the player plays (neither a module nor a stream it decodes)\n";
        return std::nullopt;
    }
    if (!probe.Music) {
        err << "musicdisc: \"" << path << "\": "
            << (probe.Kind == TTrackKind::Module
                    ? "a module with nothing to play (no length, or no order that plays a "
                      "pattern)"
                    : "a stream that decodes to silence only")
            << "; not a track\n";
        return std::nullopt;
    }
    track.Type = static_cast<std::int32_t>(*probe.Kind);
    // A length the probe cannot tell is kept as 0.
    track.Seconds = probe.Seconds.value_or(0.0);
    track.Subsongs = probe.Subsongs.size();
    // A stream's tags as TagLib reads them, as desktop players show them; the decoder's own
    // reading where TagLib finds none.
    TTrackTags tags;
    // For a module the tags stay empty, so title and artist below both come from the probe.
    if (probe.Kind == TTrackKind::Stream) {
        tags = ReadTrackTags(track.Bytes.data(), track.Bytes.size());
    }
    track.Title = DescriptionText(tags.Title.empty() ? probe.Title : tags.Title);
    // Tested after the text went through DescriptionText, so a title of which nothing is left
    // there also falls back to the file's name.
    if (track.Title.empty()) {
        track.Title = TitleFromFileName(FileName(path));
    }
    track.Artist = DescriptionText(tags.Artist.empty() ? probe.Artist : tags.Artist);
    if (!tags.Picture.empty()) {
        track.Cover = CoverTexture(tags.Picture);
        // A bad cover is only remarked on: the track is still accepted, with Cover left unset.
        if (!track.Cover) {
            err << "musicdisc: \"" << path
                << "\": its cover picture does not decode; its sphere gets a pattern\n";
        }
    }
    // The artist from the request only fills a gap; it never replaces one the track names.
    if (track.Artist.empty() && artist) {
        track.Artist = DescriptionText(*artist);
    }
    return track;
}

std::vector<TMadeMember> MakeDisc(const std::string& title, std::vector<TMadeTrack> tracks,
                                  TDiscLettering& lettering, bool& lettered) {
    std::vector<std::string> lines;
    // The lines are collected while the tracks still hold their titles, since the tracks are moved
    // away in the last statement. The numbers start at 1.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        lines.push_back(std::to_string(i + 1) + " " + tracks[i].Title);
    }
    TPicture strip = MadeStripGround();
    lettering.WriteStrip(strip, TStripTextArea{}, title, lines);
    const std::vector<std::string> letters = lettering.TitleLetters(title);
    // Having no letters is not an error: the empty rows are passed on, and the caller learns of it
    // through this flag.
    lettered = !letters.empty();
    return MakeDiscMembers(title, std::move(tracks), letters, strip);
}

int RunNew(const TNewDiscRequest& request, TDiscLettering& lettering, std::ostream& out,
           std::ostream& err) {
    const auto count = request.Tracks.size();
    // The cheap refusals, count and folder, come before any track is read.
    if (count > static_cast<std::size_t>(MaxRingSpheres)) {
        err << "musicdisc: " << count << " tracks given; a disc made by --new holds at most "
            << MaxRingSpheres << "\n";
        return 1;
    }
    if (const std::string refusal = FolderRefusal(request.Folder); !refusal.empty()) {
        err << "musicdisc: " << refusal << "; nothing written\n";
        return 1;
    }

    // Every track is read and probed with the engine's own decoders before anything is written.
    std::vector<TMadeTrack> tracks;
    std::vector<std::size_t> subsongs; // of each module that has more than one
    std::vector<std::string> fileNames;
    std::uint64_t total = 0;
    bool refused = false;
    for (const std::string& path : request.Tracks) {
        std::optional<TMadeTrack> track = ReadMadeTrack(path, request.Artist, err);
        if (!track) {
            // The loop goes on after a refusal, so that one run names every track that has to be
            // replaced.
            refused = true;
            continue;
        }
        total += track->Bytes.size();
        fileNames.push_back(FileName(path));
        tracks.push_back(std::move(*track));
        // Read from the stored track, because the local one has just been moved from. The count is
        // kept apart since the tracks are gone by the time the disc is made.
        subsongs.push_back(tracks.back().Subsongs);
    }
    if (!TracksFitOnADisc(total, err)) {
        refused = true;
    }
    // From here on no track was skipped, so tracks, subsongs and fileNames each hold count entries
    // in the request's order, and the loops below may index them alike.
    if (refused) {
        err << "musicdisc: nothing written\n";
        return 1;
    }

    const std::vector<std::string> members =
        UniqueMemberNames(fileNames, MadeMemberNames(static_cast<int>(count)));
    for (std::size_t i = 0; i < count; ++i) {
        tracks[i].Member = members[i];
    }
    std::string title =
        DescriptionText(request.Title ? *request.Title : FolderTitle(request.Folder));
    // Reached when the folder is a root, which has no name, or when the title given comes out
    // empty.
    if (title.empty()) {
        title = "Untitled";
    }
    // What is said of the tracks once the folder is made; their bytes go into the folder.
    std::vector<std::string> listing;
    std::size_t withoutArtist = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const TMadeTrack& track = tracks[i];
        std::string line = "  " + std::to_string(i + 1) + "  " + track.Member + ": " + track.Title;
        if (!track.Artist.empty()) {
            line += " by " + track.Artist;
        } else {
            ++withoutArtist;
        }
        // A module plays its first subsong only, the one whose length the disc gives.
        const std::string songs = subsongs[i] > 1
                                      ? "; the first of " + std::to_string(subsongs[i]) +
                                            " subsongs, the only one that plays"
                                      : "";
        // A module with four subsongs ends in "; the first of 4 subsongs, the only one that plays"
        // after its length; with one or none, only the length stands in the brackets.
        listing.push_back(line + " (" + TimeText(track.Seconds) + songs + ")");
    }
    std::vector<TFolderFile> files;
    bool lettered = true;
    // The tracks are given up here, so nothing below may read them; the listing was built
    // beforehand for that reason. Each member's bytes are moved on too, which avoids a second copy
    // of the whole disc in memory.
    for (TMadeMember& member : MakeDisc(title, std::move(tracks), lettering, lettered)) {
        files.push_back({member.Name, std::move(member.Bytes)});
    }
    if (!lettered) {
        err << "musicdisc: no font found for the title's letters; the logo is a plain bar\n";
    }

    // Set up only now, after the long reading and generating, and kept alive until the outcome has
    // been reported.
    TSignalGuard signals;
    const std::string failure =
        WriteFolder(request.Folder, files, [] { return TSignalGuard::Interrupted(); });
    // Asked before the failure is looked at, so that an interrupted write is reported as an
    // interruption and not as a write error.
    if (TSignalGuard::Interrupted()) {
        err << "musicdisc: interrupted; nothing written to \"" << request.Folder << "\"\n";
        // The signal may end the process without the stream being flushed, so the message has to
        // go out first.
        err.flush();
        signals.Raise();
    }
    // An empty string from WriteFolder means success. Only then does anything go to out.
    if (!failure.empty()) {
        err << "musicdisc: " << failure << "\n";
        return 1;
    }
    out << "made the disc \"" << title << "\" in " << request.Folder << " with " << count
        << (count == 1 ? " track" : " tracks") << ":\n";
    for (const std::string& line : listing) {
        out << line << "\n";
    }
    if (withoutArtist > 0) {
        out << withoutArtist << (withoutArtist == 1 ? " track names" : " tracks name")
            << " no artist: --artist NAME gives them one, or edit musicdisc.xml\n";
    }
    out << "play it: musicdisc " << request.Folder << "\n";
    return 0;
}
