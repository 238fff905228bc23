// The exporter behind --export.
#include "DiscExport.h"

#include "Decoders.h"
#include "DescriptionWriter.h"
#include "Disc.h"
#include "FolderWriter.h"
#include "SignalGuard.h"
#include "TrackRender.h"
#include "TrackTags.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <thread>

namespace {

// One track's file, as a worker made it.
struct TExportedTrack {
    std::string Name; // empty when the track was left out
    std::vector<std::uint8_t> Bytes;
    // Playing time, used for the playlist entry and the final listing.
    double Seconds = 0;
    std::string Failure; // why it was left out
};

struct TProgress {
    std::atomic<std::uint64_t> Frames{0}; // rendered by every worker together
    // Counts finished tracks, left out or not; RunExport waits for it to reach the track count.
    std::atomic<std::int32_t> Done{0};
    // Set by RunExport when it stops waiting; module renders look at it at each block.
    std::atomic<bool> Cancelled{false};
};

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// Runs on several threads at once: it only reads its inputs and shares nothing but the atomic
// counters. Each branch ends with a complete file in memory, which is then tagged and named. Name
// is set last, so an early return leaves it empty, the mark by which RunExport knows a track was
// left out.
TExportedTrack ExportTrack(const TSongInfo& song, std::int32_t number, std::int32_t count,
                           const std::string& album, const std::vector<std::uint8_t>& cover,
                           TProgress& progress) {
    TExportedTrack exported;
    if (!song.Loaded) {
        exported.Failure = "its member \"" + song.Id + "\" cannot be read";
        return exported;
    }
    const TTagsToWrite tags{song.Title, song.Artist, album, number, count, cover};
    std::vector<std::uint8_t> file;
    const auto kind = KindOf(song);
    if (kind == TTrackKind::Module) {
        // Encoded as it renders: a long module never lies in memory whole.
        TFlacEncoder encoder;
        std::uint64_t frames = 0;
        const bool rendered = RenderModule(
            song.Data.data(), song.Data.size(), [&](const std::int16_t* samples, std::size_t read) {
                // The local count gives this track's length, the shared one feeds the progress
                // line. Both count frames at OutputRate, so twice OutputRate frames make 2
                // seconds.
                frames += read;
                progress.Frames += read;
                // Returning false ends the render. Once interrupted, RunExport prints no failures,
                // so the text set below for a stopped render is not shown.
                return encoder.Write(samples, read) && !progress.Cancelled &&
                       !TSignalGuard::Interrupted();
            });
        file = encoder.Finish();
        if (!rendered || file.empty()) {
            exported.Failure = rendered ? "its render cannot be encoded as FLAC"
                                        : "it does not decode as a module";
            return exported;
        }
        exported.Seconds = static_cast<double>(frames) / audiodecode::OutputRate;
    } else if (kind == TTrackKind::Stream) {
        // Decoded whole, to know that it plays and how long it is; its bytes stay as they are.
        const auto stream = audiodecode::TStreamDecoder::Open(song.Data.data(), song.Data.size());
        if (stream == nullptr) {
            exported.Failure = "it does not decode as a stream";
            return exported;
        }
        const std::uint64_t frames = stream->CountSourceFrames();
        if (frames == 0) {
            exported.Failure = "it holds no audio";
            return exported;
        }
        exported.Seconds = static_cast<double>(frames) / stream->SourceRate();
        // The count is in source frames, while the shared counter is in output frames, so it is
        // converted by way of seconds. For example, 441000 frames at 44100 Hz are 10 seconds and
        // add 10 times OutputRate.
        progress.Frames += static_cast<std::uint64_t>(exported.Seconds * audiodecode::OutputRate);
        file.assign(song.Data.begin(), song.Data.end());
        // Retagging with empty tags is a trial that shows whether the format takes them. Counting
        // has already read the stream to its end, so it must be rewound before it is read again.
        // If that fails, the file keeps its own format and is refused below.
        if (!RetagFile(file, {}).has_value() && stream->Rewind()) {
            // A format that takes no tags (AU, CAF, W64...): its audio as the player plays it.
            std::vector<std::int16_t> samples;
            std::int16_t block[2 * ModuleReadFrames];
            std::size_t read = 0;
            while ((read = stream->Read(block, ModuleReadFrames)) > 0) {
                // Read counts frames, and a frame is two samples, left and right: 100 frames
                // append 200 samples.
                samples.insert(samples.end(), block, block + 2 * read);
            }
            file = EncodeFlac(samples);
        }
    } else {
        exported.Failure = "its type " + std::to_string(song.Kind) + " is no kind the player plays";
        return exported;
    }
    std::optional<TTaggedFile> tagged = RetagFile(file, tags);
    if (!tagged) {
        exported.Failure = "its format takes no tags";
        return exported;
    }
    exported.Name = ExportFileName(number, song.Title, tagged->Extension);
    exported.Bytes = std::move(tagged->Bytes);
    return exported;
}

// One line of the playlist's entry: length in whole seconds, "artist - title".
std::string PlaylistEntry(const TSongInfo& song, const TExportedTrack& track) {
    // A playlist is read line by line, so a line break inside a title would split the entry; both
    // kinds become spaces. A 183.6 second track gives "#EXTINF:184,Artist - Title" followed by its
    // file name.
    std::string shown = song.Artist.empty() ? song.Title : song.Artist + " - " + song.Title;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    std::replace(shown.begin(), shown.end(), '\r', ' ');
    return "#EXTINF:" + std::to_string(std::lround(track.Seconds)) + "," + shown + "\n" +
           track.Name + "\n";
}

std::string ProgressLine(const TProgress& progress, std::int32_t count) {
    std::ostringstream line;
    // The leading carriage return makes each line overwrite the one before it on a terminal.
    line << "\rexporting: " << progress.Done.load() << "/" << count << " tracks, "
         << progress.Frames.load() / audiodecode::OutputRate << " s rendered";
    return line.str();
}

} // namespace

// Number 3, title "A/B: Live.. " and extension "flac" give "03 A_B_ Live.flac". A title with
// nothing usable left gives just "03.flac". RunExport also relies on the two-digit number and the
// space when it names the playlist.
std::string ExportFileName(std::int32_t number, const std::string& title,
                           const std::string& extension) {
    std::string safe;
    for (const char c : title) {
        // Plain char may be signed, and then the bytes of a UTF-8 character would be negative and
        // pass for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            safe += ' ';
        } else if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
            safe += '_';
        } else {
            safe += c;
        }
    }
    // Runs of spaces become one; dots and spaces go from both ends.
    std::string squeezed;
    for (const char c : safe) {
        if (!(c == ' ' && (squeezed.empty() || squeezed.back() == ' '))) {
            squeezed += c;
        }
    }
    const auto first = squeezed.find_first_not_of(". ");
    const auto last = squeezed.find_last_not_of(". ");
    squeezed =
        first == std::string::npos ? std::string() : squeezed.substr(first, last - first + 1);
    constexpr std::size_t MaxTitleBytes = 200;
    if (squeezed.size() > MaxTitleBytes) {
        std::size_t cut = MaxTitleBytes;
        // The title is longer than the limit here, so the byte at cut exists. If a three-byte
        // character fills bytes 199 to 201, cut steps back from 200 to 199 and the character goes
        // as a whole.
        while (cut > 0 && (static_cast<unsigned char>(squeezed[cut]) & 0xc0) == 0x80) {
            --cut; // not inside a UTF-8 character
        }
        squeezed.resize(cut);
        // The cut may have exposed a space or dot at the end, so that end is trimmed again.
        squeezed.erase(squeezed.find_last_not_of(". ") + 1);
    }
    std::ostringstream name;
    name << std::setw(2) << std::setfill('0') << number;
    if (!squeezed.empty()) {
        name << ' ' << squeezed;
    }
    name << '.' << extension;
    return name.str();
}

// Refuses what it can before any rendering, renders in parallel, then gathers the results in disc
// order and hands them to WriteFolder in one call. It returns 0 only when every track was
// exported.
int RunExport(const TExportRequest& request, const TCoverDrawer& drawCover, std::ostream& out,
              std::ostream& err) {
    if (const std::string refusal = FolderRefusal(request.Folder); !refusal.empty()) {
        err << "musicdisc: " << refusal << "; nothing written\n";
        return 1;
    }
    if (!SourceOpens(request.Archive)) {
        err << "musicdisc: cannot open the disc \"" << request.Archive << "\"; nothing written\n";
        return 1;
    }
    TDisc disc;
    disc.Resource.AddSource(request.Archive);
    disc.Load();
    // A reference into the disc, which the workers read as well, so the list must not change while
    // they run.
    const std::vector<TSongInfo>& songs = disc.Playback.Tracks;
    const auto count = static_cast<std::int32_t>(songs.size());
    if (count == 0) {
        err << "musicdisc: the disc \"" << request.Archive
            << "\" lists no tracks; nothing written\n";
        return 1;
    }
    std::string album = disc.Title;

    std::vector<std::uint8_t> cover;
    if (drawCover) {
        std::string why;
        cover = drawCover(disc, why);
        // A missing cover is reported but does not stop the export or change the exit status.
        if (cover.empty()) {
            err << "musicdisc: no cover: " << why << "\n";
        }
    }

    // Every core renders tracks, the longest first so that none waits for the last one alone.
    TSignalGuard signals;
    TProgress progress;
    // Sized in advance, so each worker writes to its own slot without a lock and the vector never
    // moves.
    std::vector<TExportedTrack> exported(songs.size());
    std::vector<std::size_t> order(songs.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // Data size stands in for the length, which is not known before decoding. Sizes 10, 30 and
        // 20 give the order 1, 2, 0, and tracks of equal size keep their disc order.
        return songs[a].Data.size() > songs[b].Data.size();
    });
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each position to a single worker, and a worker ends when the
        // positions run out.
        for (std::size_t at = next++; at < order.size(); at = next++) {
            const std::size_t i = order[at];
            exported[i] = ExportTrack(songs[i], static_cast<std::int32_t>(i + 1), count, album,
                                      cover, progress);
            ++progress.Done;
        }
    };
    // hardware_concurrency may return 0 when the number is unknown; at least one worker is needed.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < std::min<unsigned>(cores, static_cast<unsigned>(count)); ++i) {
        workers.emplace_back(work);
    }
    while (progress.Done.load() < count && !TSignalGuard::Interrupted()) {
        if (request.Progress) {
            out << ProgressLine(progress, count) << std::flush;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Has to come before the joins, or they would wait for interrupted renders to play out. The
    // joins in turn must come before the slots are read.
    progress.Cancelled = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (request.Progress) {
        out << ProgressLine(progress, count) << "\r\033[K" << std::flush;
    }

    std::vector<TFolderFile> files;
    std::string playlist = "#EXTM3U\n";
    std::vector<std::string> listing;
    bool leftOut = false;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        TExportedTrack& track = exported[i];
        if (track.Name.empty()) {
            // After an interrupt a failure may only mean that the work was stopped, so it is not
            // blamed on the track.
            if (!TSignalGuard::Interrupted()) {
                err << "musicdisc: track " << i + 1 << " \"" << songs[i].Title
                    << "\" left out: " << track.Failure << "\n";
            }
            leftOut = true;
            continue;
        }
        playlist += PlaylistEntry(songs[i], track);
        listing.push_back("  " + track.Name + " (" + TimeText(track.Seconds) + ")");
        files.push_back({track.Name, std::move(track.Bytes)});
    }
    if (!TSignalGuard::Interrupted()) {
        // Checked before the cover and playlist are added, while the list still holds nothing but
        // tracks.
        if (files.empty()) {
            err << "musicdisc: no track of the disc decodes; nothing written\n";
            return 1;
        }
        if (!cover.empty()) {
            files.push_back({"cover.png", cover});
        }
        // The playlist is named by the album, without a number.
        std::string listName = ExportFileName(0, album, "m3u8");
        // Number 0 gives "00 Album.m3u8", and dropping three characters leaves "Album.m3u8". An
        // album without a usable title gives "00.m3u8", seven characters long, and gets the fixed
        // name instead.
        listName = listName.size() > 8 ? listName.substr(3) : "playlist.m3u8";
        files.push_back({listName, Bytes(playlist)});
    }

    const std::string failure =
        TSignalGuard::Interrupted()
            ? std::string()
            : WriteFolder(request.Folder, files, [] { return TSignalGuard::Interrupted(); });
    // Asked again because the interrupt may have come during the write, which polls for it too.
    if (TSignalGuard::Interrupted()) {
        err << "musicdisc: interrupted; nothing written to \"" << request.Folder << "\"\n";
        // Flushed first, so the message is out whatever the signal then does to the process.
        err.flush();
        signals.Raise();
        return 1;
    }
    if (!failure.empty()) {
        err << "musicdisc: " << failure << "\n";
        return 1;
    }
    out << "exported " << listing.size() << " of " << count << (count == 1 ? " track" : " tracks")
        << " of \"" << album << "\" to " << request.Folder << ":\n";
    for (const std::string& line : listing) {
        out << line << "\n";
    }
    // A partial export still writes its files, but scripts can see from the status that tracks are
    // missing.
    return leftOut ? 1 : 0;
}
