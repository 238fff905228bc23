// Loading a disc from its description, and the fixed members.
#include "Disc.h"

#include "MemoryStream.h"
#include "Mesh.h"
#include "TrackProbe.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

std::string TrackItem(std::size_t index, const std::string& id) {
    return "track " + std::to_string(index) + " " + Quoted(id);
}

std::string BudgetProblem(std::uint64_t budget) {
    return "skipped; the disc's tracks and images pass " + std::to_string(budget >> 20) + " MB";
}

bool MemberExists(TResource& resource, const std::string& name) {
    TMemoryStream probe;
    return resource.Extract(name, probe);
}

} // namespace

TDisc::TDisc(TPlayback::TEndNotifier notifier) : Playback(std::move(notifier)) {
    Scene.ImagePool = &ImagePool;
}

void TDisc::Load() {
    Load(ReadDescription(Resource));
}

void TDisc::Load(const TDescription& description) {
    Description = description.State;
    Title = description.Title;
    Greeting = description.Greeting;
    Hint = description.Hint;
    Problems.insert(Problems.end(), description.Problems.begin(), description.Problems.end());

    std::uint64_t used = 0; // bytes of track data and decoded images kept so far
    const auto room = [&] { return ContentBudget - std::min(used, ContentBudget); };
    for (const TDescriptionList& list : description.Lists) {
        switch (list.Kind) {
        case TListKind::Songs: {
            // A later song list replaces the earlier one and its data.
            for (const TSongInfo& track : Playback.Tracks) {
                used -= std::min<std::uint64_t>(used, track.Data.size());
            }
            Playback.Tracks.clear();
            Playback.Tracks.resize(list.Songs.size());
            Playback.TrackCount = static_cast<std::int32_t>(list.Songs.size());
            for (std::size_t i = 0; i < list.Songs.size(); ++i) {
                const TSongEntry& song = list.Songs[i];
                TSongInfo& track = Playback.Tracks[i];
                track.Id = song.Id;
                track.Title = song.Title;
                track.Artist = song.Artist;
                track.Time = song.Time;
                track.Kind = song.Kind;
                if (!song.TypeProblem.empty()) {
                    Problems.push_back({TrackItem(i, song.Id), song.TypeProblem});
                }
                TMemoryStream data;
                const bool extracted = Resource.Extract(song.Id, data);
                if (extracted && data.Size() <= room()) {
                    used += data.Size();
                    track.Data = std::move(data.Buffer());
                    track.DataSize = static_cast<std::int32_t>(track.Data.size());
                    track.Loaded = true;
                } else {
                    Problems.push_back(
                        {TrackItem(i, song.Id), extracted ? BudgetProblem(ContentBudget)
                                                          : "member missing from the archive"});
                }
            }
            break;
        }
        case TListKind::Images:
            for (const std::string& id : list.Ids) {
                if (used >= ContentBudget) {
                    ListedImages.push_back({id, false});
                    Problems.push_back({"image " + Quoted(id), BudgetProblem(ContentBudget)});
                    continue;
                }
                const bool loaded = ImagePool.Load(id, Resource);
                ListedImages.push_back({id, loaded});
                if (loaded) {
                    const TImageEntry& entry = ImagePool.Items.back();
                    used += static_cast<std::uint64_t>(entry.Width) *
                            static_cast<std::uint64_t>(entry.Height) * 4;
                } else {
                    Problems.push_back(
                        {"image " + Quoted(id), MemberExists(Resource, id)
                                                    ? "could not be loaded"
                                                    : "member missing from the archive"});
                }
            }
            break;
        case TListKind::Materials:
            for (const std::string& id : list.Ids) {
                const bool loaded = Scene.LoadMaterial(id, Resource);
                ListedMaterials.push_back({id, loaded});
                if (!loaded) {
                    Problems.push_back(
                        {"material " + Quoted(id), "member missing from the archive"});
                }
            }
            break;
        case TListKind::Meshes:
            for (const std::string& id : list.Ids) {
                const bool loaded = Scene.LoadMesh(id, Resource);
                ListedMeshes.push_back({id, loaded});
                if (!loaded) {
                    Problems.push_back({"mesh " + Quoted(id), "member missing from the archive"});
                }
            }
            break;
        }
    }

    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        this->*fixed.Slot = Scene.FindMesh(fixed.Name);
    }
    ImagePool.Load(FixedNames.StripPicture, Resource);
    StripPicture = ImagePool.Find(FixedNames.StripPicture);
}

void TDisc::Reload(bool drawn) {
    TDisc fresh;
    fresh.ContentBudget = ContentBudget;
    fresh.Resource = std::move(Resource);
    fresh.Load();
    Resource = std::move(fresh.Resource);

    // The playing channel reads its track's data: it plays on only over the very same bytes,
    // which then keep their buffer.
    std::vector<TSongInfo>& tracks = fresh.Playback.Tracks;
    std::optional<std::size_t> same;
    const std::int32_t current = Playback.CurrentTrack;
    if (Playback.Playing && current >= 0 &&
        static_cast<std::size_t>(current) < Playback.Tracks.size()) {
        const TSongInfo& playing = Playback.Tracks[static_cast<std::size_t>(current)];
        auto matches = [&](const TSongInfo& track) {
            return track.Loaded && track.Id == playing.Id && track.Kind == playing.Kind &&
                   track.Data == playing.Data;
        };
        if (static_cast<std::size_t>(current) < tracks.size() &&
            matches(tracks[static_cast<std::size_t>(current)])) {
            same = static_cast<std::size_t>(current);
        } else if (const auto found = std::find_if(tracks.begin(), tracks.end(), matches);
                   found != tracks.end()) {
            same = static_cast<std::size_t>(found - tracks.begin());
        }
    }
    if (same) {
        tracks[*same].Data.swap(Playback.Tracks[static_cast<std::size_t>(current)].Data);
        Playback.CurrentTrack = static_cast<std::int32_t>(*same);
    } else {
        Playback.Stop();
        if (current < 0 || static_cast<std::size_t>(current) >= tracks.size()) {
            Playback.CurrentTrack = 0;
        }
    }
    Playback.Tracks = std::move(tracks);
    Playback.TrackCount = fresh.Playback.TrackCount;

    if (drawn) {
        Scene.ReleaseGL();
    }
    Description = fresh.Description;
    Title = std::move(fresh.Title);
    Greeting = std::move(fresh.Greeting);
    Hint = std::move(fresh.Hint);
    ListedImages = std::move(fresh.ListedImages);
    ListedMaterials = std::move(fresh.ListedMaterials);
    ListedMeshes = std::move(fresh.ListedMeshes);
    Problems = std::move(fresh.Problems);
    // Bitmaps, materials and meshes are held by pointer: moving their owners keeps them in place.
    ImagePool = std::move(fresh.ImagePool);
    Scene = std::move(fresh.Scene);
    Scene.ImagePool = &ImagePool;
    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        this->*fixed.Slot = fresh.*fixed.Slot;
    }
    StripPicture = fresh.StripPicture;
    if (drawn) {
        Prepare();
    } else if (SphereMesh != nullptr) {
        CalcGroupBounds(*SphereMesh);
    }
}

void TDisc::Prepare() {
    Scene.Prepare();
    if (SphereMesh != nullptr) {
        CalcGroupBounds(*SphereMesh);
    }
}

std::optional<std::int64_t> TrackMicroseconds(const TSongInfo& track) {
    if (!track.Loaded) {
        return std::nullopt;
    }
    const TTrackProbe probe = ProbeTrack(track.Data.data(), track.Data.size(), track.Kind);
    if (!probe.Seconds) {
        return std::nullopt;
    }
    return std::llround(*probe.Seconds * 1e6);
}
