// Loading a disc from its description, and the fixed members.
#include "Disc.h"

#include "MemoryStream.h"
#include "Mesh.h"
#include "TrackKind.h"
#include "TrackProbe.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The helpers below build on this one. Fields not set here keep what TProblem starts with; the
// callers add the fault, the figures or the track index to the returned value.
TProblem MemberProblem(TProblemKind kind, TProblemSubject subject, const std::string& member) {
    TProblem problem;
    problem.Kind = kind;
    problem.Subject = subject;
    problem.Member = member;
    return problem;
}

TProblem MissingMember(TProblemSubject subject, const std::string& name,
                       const TMemberFailure& failure) {
    TProblem problem = MemberProblem(TProblemKind::MemberMissing, subject, name);
    problem.Fault = failure.Fault;
    problem.Detail = failure.Detail;
    return problem;
}

TProblem BudgetProblem(TProblemSubject subject, const std::string& member, std::uint64_t budget) {
    TProblem problem = MemberProblem(TProblemKind::OverBudget, subject, member);
    // The figure is shown in whole MiB, so the shift drops the low 20 bits: the default budget of
    // 1 << 30 bytes becomes 1024, and a budget under one MiB becomes 0.
    problem.Figures[0] = static_cast<std::int64_t>(budget >> 20);
    return problem;
}

// A listed member that did not load, read again to say why: missing, with the source's reason,
// or the kind given when it can be read after all.
TProblem UnloadedMember(TResource& resource, TProblemSubject subject, const std::string& name,
                        TProblemKind whenReadable) {
    // The pool and the scene answer only yes or no when they load, so the reason has to come from
    // a second Extract. This costs another read, but only for entries that failed.
    TMemoryStream probe;
    TMemberFailure failure;
    if (resource.Extract(name, probe, failure)) {
        return MemberProblem(whenReadable, subject, name);
    }
    return MissingMember(subject, name, failure);
}

// Whether a song list of the description holds a module.
bool ListsModules(const TDescription& description) {
    return std::any_of(
        description.Lists.begin(), description.Lists.end(), [](const TDescriptionList& list) {
            return std::any_of(list.Songs.begin(), list.Songs.end(), [](const TSongEntry& song) {
                return KindOf(song.Kind) == TTrackKind::Module;
            });
        });
}

// One load of a disc's lists, in document order, within its content budget.
class TLoader {
public:
    explicit TLoader(TDisc& disc) : Disc(disc) {}

    // A later song list replaces the earlier one and its data.
    void Songs(const TDescriptionList& list) {
        // Gives back the bytes of the list about to be dropped, while its tracks still exist to be
        // counted; bytes of images loaded before stay in the total. With 30 MB of images and 20 MB
        // of tracks, Used falls from 50 to 30 MB. The min keeps the unsigned total from wrapping
        // below zero.
        for (const TSongInfo& track : Disc.Playback.Tracks) {
            Used -= std::min<std::uint64_t>(Used, track.Data.size());
        }
        Disc.Playback.Tracks.clear();
        // Every listed song gets its place before any is loaded, so a track's index is its
        // position in the list even when songs before it fail.
        Disc.Playback.Tracks.resize(list.Songs.size());
        Disc.Playback.TrackCount = static_cast<std::int32_t>(list.Songs.size());
        for (std::size_t i = 0; i < list.Songs.size(); ++i) {
            Song(list.Songs[i], static_cast<std::int32_t>(i));
        }
    }

    void Images(const TDescriptionList& list) {
        for (const std::string& id : list.Ids) {
            // The decoded size is known only after loading, so the test asks whether the budget is
            // already used up, not whether this image fits. The image that crosses the limit is
            // kept, and the ones after it are listed as not loaded.
            if (Used >= Disc.ContentBudget) {
                Disc.ListedImages.push_back({id, false});
                Disc.Problems.push_back(
                    BudgetProblem(TProblemSubject::Image, id, Disc.ContentBudget));
                continue;
            }
            const bool loaded = Disc.ImagePool.Load(id, Disc.Resource);
            Disc.ListedImages.push_back({id, loaded});
            if (loaded) {
                // Relies on the pool having put the image just loaded at the end of Items. Four
                // bytes are counted per pixel, so 1024 by 512 adds 2097152 bytes; casting before
                // multiplying keeps the product in 64 bits.
                const TImageEntry& entry = Disc.ImagePool.Items.back();
                Used += static_cast<std::uint64_t>(entry.Width) *
                        static_cast<std::uint64_t>(entry.Height) * 4;
            } else {
                Disc.Problems.push_back(UnloadedMember(Disc.Resource, TProblemSubject::Image, id,
                                                       TProblemKind::ImageNotLoaded));
            }
        }
    }

    // Materials and meshes are not counted in Used, so the content budget neither limits them nor
    // shrinks because of them.
    void Materials(const TDescriptionList& list) {
        for (const std::string& id : list.Ids) {
            const bool loaded = Disc.Scene.LoadMaterial(id, Disc.Resource);
            // The entry borrows the material that the scene owns. It must be taken right after the
            // load, while the new material is still the last one.
            Disc.ListedMaterials.push_back(
                {id, loaded, loaded ? Disc.Scene.Materials.back().get() : nullptr});
            if (!loaded) {
                Disc.Problems.push_back(UnloadedMember(Disc.Resource, TProblemSubject::Material, id,
                                                       TProblemKind::MemberMissing));
            }
        }
    }

    void Meshes(const TDescriptionList& list) {
        for (const std::string& id : list.Ids) {
            const bool loaded = Disc.Scene.LoadMesh(id, Disc.Resource);
            Disc.ListedMeshes.push_back({id, loaded});
            if (!loaded) {
                Disc.Problems.push_back(UnloadedMember(Disc.Resource, TProblemSubject::Mesh, id,
                                                       TProblemKind::MemberMissing));
            }
        }
    }

private:
    // Copies the song's texts first and its data last, so a song that cannot be read still stands
    // in the list with its title and time, only without Loaded set.
    void Song(const TSongEntry& song, std::int32_t index) {
        TSongInfo& track = Disc.Playback.Tracks[static_cast<std::size_t>(index)];
        track.Id = song.Id;
        track.Title = song.Title;
        track.Artist = song.Artist;
        track.Time = song.Time;
        track.Kind = song.Kind;
        // A wrong type is reported but does not stop the load: the bytes are still read, so one
        // song can add two problems.
        if (song.TypeProblem) {
            Disc.Problems.push_back(*song.TypeProblem);
            Disc.Problems.back().Track = index;
        }
        TMemoryStream data;
        TMemberFailure failure;
        const bool extracted = Disc.Resource.Extract(song.Id, data, failure);
        // Images may have pushed Used past the budget, and a plain subtraction would then wrap to
        // a huge room. With a budget of 100 and Used at 120, min gives 100 and the room is 0.
        const std::uint64_t room = Disc.ContentBudget - std::min(Used, Disc.ContentBudget);
        if (extracted && data.Size() <= room) {
            // The size is counted before the buffer is moved out of the stream; DataSize is then
            // taken from the track, which now owns the bytes.
            Used += data.Size();
            track.Data = std::move(data.Buffer());
            track.DataSize = static_cast<std::int32_t>(track.Data.size());
            track.Loaded = true;
            return;
        }
        Disc.Problems.push_back(
            extracted ? BudgetProblem(TProblemSubject::Track, song.Id, Disc.ContentBudget)
                      : MissingMember(TProblemSubject::Track, song.Id, failure));
        Disc.Problems.back().Track = index;
    }

    TDisc& Disc;
    std::uint64_t Used = 0; // bytes of track data and decoded images kept so far
};

// What a reload does with the playing track: it plays on only when the fresh tracks hold the very
// same bytes under the same member (the track of the same index first, else the first of that
// member); otherwise playback stops. The channel keeps the bytes it reads itself.
void PlayOnOrStop(TPlayback& playback, std::vector<TSongInfo>& tracks) {
    // Stays empty when nothing plays or the current index is outside the old list; both then take
    // the stopping branch below.
    std::optional<std::size_t> same;
    const std::int32_t current = playback.CurrentTrack;
    if (playback.Playing && current >= 0 &&
        static_cast<std::size_t>(current) < playback.Tracks.size()) {
        const TSongInfo& playing = playback.Tracks[static_cast<std::size_t>(current)];
        auto matches = [&](const TSongInfo& track) {
            return track.Loaded && track.Id == playing.Id && track.Kind == playing.Kind &&
                   track.Data == playing.Data;
        };
        // The same index is tried first because a member may be listed more than once. With the
        // list A, B, A and track 2 playing, a plain search would find track 0 and move the current
        // track there.
        if (static_cast<std::size_t>(current) < tracks.size() &&
            matches(tracks[static_cast<std::size_t>(current)])) {
            same = static_cast<std::size_t>(current);
        } else if (const auto found = std::find_if(tracks.begin(), tracks.end(), matches);
                   found != tracks.end()) {
            same = static_cast<std::size_t>(found - tracks.begin());
        }
    }
    if (same) {
        playback.CurrentTrack = static_cast<std::int32_t>(*same);
    } else {
        playback.Stop();
        // After a stop the current index is kept if the fresh list still has it. Index 5 with four
        // fresh tracks goes back to 0, as does any index when the fresh list is empty.
        if (current < 0 || static_cast<std::size_t>(current) >= tracks.size()) {
            playback.CurrentTrack = 0;
        }
    }
}

} // namespace

// Unplayed is declared before Playback in the class, so the engine exists when Playback is given
// its reference, and it is destroyed after Playback.
TDisc::TDisc() : Unplayed(std::make_unique<TAudioEngine>()), Playback(*Unplayed) {
    Scene.ImagePool = &ImagePool;
}

TDisc::TDisc(TAudioEngine& engine, TPlayback::TEndNotifier notifier)
    : Playback(engine, std::move(notifier)) {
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
    Help = description.Help;
    // Problems and the Listed vectors are appended to, not cleared, so this expects a disc that
    // has not loaded before. Reload therefore loads into a new TDisc.
    Problems.insert(Problems.end(), description.Problems.begin(), description.Problems.end());
    if (ListsModules(description)) {
        PrepareModuleDecoding(); // on a thread of its own while the disc loads
    }
    TLoader loader(*this);
    for (const TDescriptionList& list : description.Lists) {
        switch (list.Kind) {
        case TListKind::Songs:
            loader.Songs(list);
            break;
        case TListKind::Images:
            loader.Images(list);
            break;
        case TListKind::Materials:
            loader.Materials(list);
            break;
        case TListKind::Meshes:
            loader.Meshes(list);
            break;
        }
    }
    // Must follow the lists: the fixed meshes are only looked up in the scene, so they are found
    // only if a mesh list brought them in.
    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        this->*fixed.Slot = Scene.FindMesh(fixed.Name);
    }
    // The result is not checked, since Find decides what StripPicture gets. This load adds neither
    // a problem nor anything to the budget's total.
    ImagePool.Load(FixedNames.StripPicture, Resource);
    StripPicture = ImagePool.Find(FixedNames.StripPicture);
}

void TDisc::Reload(TRenderer* renderer) {
    // The new content is built in a separate disc while this one keeps the old tracks for
    // comparison. The archive is lent to it and taken back after loading.
    TDisc fresh;
    fresh.ContentBudget = ContentBudget;
    fresh.Resource = std::move(Resource);
    fresh.Load();
    Resource = std::move(fresh.Resource);

    // Must run before the tracks are replaced, as it compares the old playing track's bytes with
    // the fresh ones.
    PlayOnOrStop(Playback, fresh.Playback.Tracks);
    Playback.Tracks = std::move(fresh.Playback.Tracks);
    Playback.TrackCount = fresh.Playback.TrackCount;
    Playback.PrepareSuccessor(); // the track that follows may be another now

    // The old scene has to be released while it is still here; the move further down replaces it.
    if (renderer != nullptr) {
        renderer->Release(Scene);
    }
    Description = fresh.Description;
    Title = std::move(fresh.Title);
    Greeting = std::move(fresh.Greeting);
    Hint = std::move(fresh.Hint);
    Help = std::move(fresh.Help);
    ListedImages = std::move(fresh.ListedImages);
    ListedMaterials = std::move(fresh.ListedMaterials);
    ListedMeshes = std::move(fresh.ListedMeshes);
    Problems = std::move(fresh.Problems);
    // Bitmaps, materials and meshes are held by pointer: moving their owners keeps them in place.
    ImagePool = std::move(fresh.ImagePool);
    Scene = std::move(fresh.Scene);
    // The moved scene still points to the pool inside fresh, which ends with this function, so it
    // is pointed at this disc's own pool again.
    Scene.ImagePool = &ImagePool;
    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        this->*fixed.Slot = fresh.*fixed.Slot;
    }
    StripPicture = fresh.StripPicture;
    // Comes after the fixed meshes are copied, because both branches read SphereMesh.
    if (renderer != nullptr) {
        Prepare(*renderer);
    } else if (SphereMesh != nullptr) {
        CalcGroupBounds(*SphereMesh);
    }
}

void TDisc::Prepare(TRenderer& renderer) {
    renderer.Prepare(Scene);
    if (SphereMesh != nullptr) {
        CalcGroupBounds(*SphereMesh);
    }
}

std::string TrackName(const std::string& artist, const std::string& title) {
    return artist.empty() ? title : artist + " - " + title;
}

std::optional<std::int64_t> TrackMicroseconds(const TSongInfo& track) {
    if (!track.Loaded) {
        return std::nullopt;
    }
    const TTrackProbe probe = ProbeTrack(track.Data.data(), track.Data.size(), track.Kind);
    if (!probe.Seconds) {
        return std::nullopt;
    }
    // Rounds to the nearest microsecond instead of cutting off: 2.0000006 seconds gives 2000001,
    // not 2000000.
    return std::llround(*probe.Seconds * 1e6);
}
