// The judgement of a loaded disc. Sections, in the order problems are found:
//   the archive index   member names, for telling missing from unlisted and for near misses
//   OBJ lines           the lines of a mesh file the reader did not take, as a clause
//   the judge           the source, then what loading met, tracks (on a thread of their own),
//                       images, materials, meshes and the fixed members
#include "DiscProblems.h"

#include "Bitmap.h"
#include "Disc.h"
#include "GLEnums.h"
#include "Material.h"
#include "MemoryStream.h"
#include "Mesh.h"
#include "StripSize.h"
#include "TrackKind.h"
#include "TrackProbe.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// ---- The archive index ----

std::string Lowered(std::string text) {
    for (char& c : text) {
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    return text;
}

// The archive's member names, for telling a missing member from one not listed and for near
// misses.
class TArchiveIndex {
public:
    explicit TArchiveIndex(TResource& resource) {
        const std::vector<std::string> names = resource.MemberNames();
        for (const std::string& name : names) {
            Names.insert(name);
            ByLowerCase.emplace(Lowered(name), name); // the first of a spelling counts
        }
        // One folder that holds every member: the disc was packed with its folder.
        for (const std::string& name : names) {
            const std::size_t slash = name.find('/');
            const std::string folder =
                slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
            if (folder.empty() || (!Folder.empty() && folder != Folder)) {
                Folder.clear();
                break;
            }
            Folder = folder;
        }
    }

    bool Holds(const std::string& name) const { return Names.contains(name); }

    // What a member that is not in the archive nearly matches; none when nothing does.
    TNearMiss NearMiss(const std::string& name) const {
        if (const auto other = ByLowerCase.find(Lowered(name)); other != ByLowerCase.end()) {
            return {TNearMiss::TWay::OtherCase, other->second};
        }
        if (!Folder.empty() && Holds(Folder + name)) {
            return {TNearMiss::TWay::InFolder, Folder + name};
        }
        return {};
    }

private:
    std::unordered_set<std::string> Names;
    std::unordered_map<std::string, std::string> ByLowerCase;
    std::string Folder; // "name/" when every member lies in that folder
};

// ---- OBJ lines ----

// The lines of a mesh file the reader did not take, by kind, as one clause; empty when it took
// every line.
std::string UntakenLinesClause(const std::vector<TUntakenObjLines>& kinds) {
    std::string out;
    for (const TUntakenObjLines& kind : kinds) {
        out += out.empty() ? "" : "; ";
        const bool corners = kind.Kind == "v/t/n" || kind.Kind == "v//n";
        out += Quoted(kind.Kind) + (corners ? " corners" : "") + " on line" +
               (kind.Count > 1 ? "s " : " ");
        for (std::size_t i = 0; i < kind.FirstLines.size(); ++i) {
            out += (i > 0 ? ", " : "") + std::to_string(kind.FirstLines[i]);
        }
        const auto named = static_cast<std::int64_t>(kind.FirstLines.size());
        if (kind.Count > named) {
            out += " and " + std::to_string(kind.Count - named) + " more";
        }
    }
    return out;
}

// ---- The judge ----

// Whether a picture holds texels of the colour key, which the texture keys out.
bool HasColourKey(const TPixels& pixels) {
    for (std::size_t i = 0; i + 3 < pixels.Bytes.size(); i += 4) {
        if (IsKeyColour(pixels.Bytes.data() + i)) {
            return true;
        }
    }
    return false;
}

TProblem Problem(TProblemKind kind, TProblemSubject subject, std::string member) {
    TProblem problem;
    problem.Kind = kind;
    problem.Subject = subject;
    problem.Member = std::move(member);
    return problem;
}

// The source's own problem: missing, or a folder or file that does not open.
std::optional<TProblem> SourceProblem(const std::string& path) {
    std::error_code error; // a path that cannot be looked at is not found
    const bool folder = std::filesystem::is_directory(path, error);
    if (!folder && !std::filesystem::is_regular_file(path, error)) {
        return Problem(TProblemKind::SourceNotFound, TProblemSubject::Source, path);
    }
    if (!SourceOpens(path)) {
        return Problem(folder ? TProblemKind::FolderUnreadable : TProblemKind::ArchiveUnreadable,
                       TProblemSubject::Source, path);
    }
    return std::nullopt;
}

// Seconds as the time attribute writes them: m:ss, or h:mm:ss.
std::string ClockText(double seconds) {
    const auto whole = static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0)));
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 % 60;
    auto twoDigits = [](std::int64_t value) {
        return (value < 10 ? "0" : "") + std::to_string(value);
    };
    return hours > 0
               ? std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(whole % 60)
               : std::to_string(whole / 60) + ":" + twoDigits(whole % 60);
}

// A time attribute as seconds: m:ss or h:mm:ss, with any number of minutes in the first form;
// none for anything else.
std::optional<double> ClockSeconds(std::string_view text) {
    std::vector<std::int64_t> parts;
    std::size_t at = 0;
    while (true) {
        const std::size_t colon = std::min(text.find(':', at), text.size());
        const std::string_view part = text.substr(at, colon - at);
        if (part.empty() || part.size() > 6 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        parts.push_back(std::stoll(std::string(part)));
        if (colon == text.size()) {
            break;
        }
        at = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) {
        return std::nullopt;
    }
    // Every part after the first has two digits and stays under 60.
    const std::size_t last = text.size() - text.rfind(':') - 1;
    if (last != 2 || parts.back() > 59 ||
        (parts.size() == 3 && (parts[1] > 59 || text.find(':') + 3 != text.rfind(':')))) {
        return std::nullopt;
    }
    double seconds = 0;
    for (const std::int64_t part : parts) {
        seconds = seconds * 60 + static_cast<double>(part);
    }
    return seconds;
}

// The time written differs from the length decoded by more than this, in seconds.
constexpr double TimeTolerance = 2.0;

TProblem TrackProblem(TProblemKind kind, const TSongInfo& track, std::size_t index) {
    TProblem problem;
    problem.Kind = kind;
    problem.Subject = TProblemSubject::Track;
    problem.Member = track.Id;
    problem.Track = static_cast<std::int32_t>(index);
    return problem;
}

// What a probed track decodes to: no music, subsongs beyond the first, a time that is not its
// length.
void DecodedTrackProblems(const TSongInfo& track, std::size_t index, const TTrackProbe& probe,
                          TDiscProblems& found) {
    if (!probe.Music) {
        TProblem problem = TrackProblem(TProblemKind::TrackNoMusic, track, index);
        problem.Detail = *probe.Kind == TTrackKind::Module ? "module" : "stream";
        found.Problems.push_back(std::move(problem));
        return; // its length and subsongs mean nothing
    }
    if (probe.Subsongs.size() > 1) {
        TProblem warning = TrackProblem(TProblemKind::ModuleSubsongs, track, index);
        warning.Figures[0] = static_cast<std::int64_t>(probe.Subsongs.size());
        warning.Name = ClockText(probe.Subsongs[0]);
        for (std::size_t s = 1; s < probe.Subsongs.size(); ++s) {
            warning.Detail += (s > 1 ? ", " : "") + std::to_string(s + 1) + " (" +
                              ClockText(probe.Subsongs[s]) + ")";
        }
        found.Warnings.push_back(std::move(warning));
    }
    if (!probe.Seconds || track.Time.empty()) {
        return; // a time left out shows none
    }
    const std::optional<double> written = ClockSeconds(track.Time);
    if (!written || std::abs(*written - *probe.Seconds) > TimeTolerance) {
        TProblem warning =
            TrackProblem(written ? TProblemKind::TrackTimeDiffers : TProblemKind::TrackTimeInvalid,
                         track, index);
        warning.Detail = track.Time;
        warning.Name = ClockText(*probe.Seconds);
        found.Warnings.push_back(std::move(warning));
    }
}

// Tracks whose decoder refuses their data, with a word on the other kind when its decoder takes
// it; with Decode, also what the accepted ones decode to. Reads nothing but the tracks.
TDiscProblems TrackProblems(const TDisc& disc, TTrackJudgement judgement) {
    TDiscProblems found;
    const std::vector<TSongInfo>& tracks = disc.Playback.Tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const TSongInfo& track = tracks[i];
        const std::optional<TTrackKind> kind = KindOf(track.Kind);
        TTrackProbe probe;
        bool decodes = false;
        if (track.Loaded && kind) {
            if (judgement == TTrackJudgement::Decode) {
                probe = ProbeTrack(track.Data.data(), track.Data.size(), kind);
                decodes = probe.Decodes;
            } else {
                decodes = TrackDecodes(track.Data.data(), track.Data.size(), kind);
            }
            if (!decodes) {
                TProblem problem = TrackProblem(TProblemKind::TrackUndecodable, track, i);
                const bool module = *kind == TTrackKind::Module;
                problem.Detail = module ? "module" : "stream";
                const TTrackKind other = module ? TTrackKind::Stream : TTrackKind::Module;
                if (TrackDecodes(track.Data.data(), track.Data.size(), other)) {
                    problem.Figures[0] = static_cast<std::int64_t>(other);
                    problem.Name = module ? "stream" : "module";
                }
                found.Problems.push_back(std::move(problem));
            } else if (judgement == TTrackJudgement::Decode) {
                DecodedTrackProblems(track, i, probe, found);
            }
        }
        if (judgement == TTrackJudgement::Decode) {
            found.Probes.push_back(std::move(probe));
        }
    }
    return found;
}

// One judgement of one disc; the archive index is built only when a problem needs it.
class TJudge {
public:
    TJudge(TDisc& disc, TDiscProblems& found) : Disc(disc), Found(found) {}

    void LoadProblems();
    void Images();
    void Materials();
    void Meshes();
    void FixedMembers();

private:
    void Add(TProblem problem) {
        (IsWarning(problem.Kind) ? Found.Warnings : Found.Problems).push_back(std::move(problem));
    }
    const TArchiveIndex& Archive() {
        if (!Index) {
            Index.emplace(Disc.Resource);
        }
        return *Index;
    }
    void Image(const std::string& name);

    TDisc& Disc;
    TDiscProblems& Found;
    std::optional<TArchiveIndex> Index;
    std::set<std::string> ExplainedMeshes; // their groups and sphere count are not judged
};

// What loading met, with near misses for members it did not find.
void TJudge::LoadProblems() {
    for (TProblem problem : Disc.Problems) {
        const bool notFound = (problem.Kind == TProblemKind::MemberMissing ||
                               problem.Kind == TProblemKind::DescriptionMissing) &&
                              problem.Fault == TMemberFault::NotFound;
        if (notFound && !problem.Member.empty() && !Archive().Holds(problem.Member)) {
            problem.NearMiss = Archive().NearMiss(problem.Member);
        }
        Add(std::move(problem));
    }
}

void TJudge::Image(const std::string& name) {
    // The pool's own finding when it holds the picture; the member is read again only when the
    // picture did not decode, to tell a refusal.
    const TOpenILBitmap* pooled = Disc.ImagePool.Find(name);
    TMemoryStream member;
    if (pooled == nullptr && !Disc.Resource.Extract(name, member)) {
        return; // loading named it
    }
    const std::string failure = pooled != nullptr ? pooled->Failure : ImageFailure(member);
    if (!failure.empty()) {
        if (pooled != nullptr) {
            Disc.Resource.Extract(name, member);
        }
        TProblem problem = Problem(TProblemKind::ImageUndecodable, TProblemSubject::Image, name);
        problem.Detail = failure;
        if (std::string refusal = ImageRefusal(member); !refusal.empty()) {
            problem.Kind = TProblemKind::ImageRefused;
            problem.Detail = std::move(refusal);
        }
        Add(std::move(problem));
    }
    if (name == FixedNames.StripPicture && failure.empty()) {
        const auto entry = std::find_if(Disc.ImagePool.Items.begin(), Disc.ImagePool.Items.end(),
                                        [&](const TImageEntry& item) { return item.Name == name; });
        const std::int32_t width = entry != Disc.ImagePool.Items.end() ? entry->Width : 0;
        const std::int32_t height = entry != Disc.ImagePool.Items.end() ? entry->Height : 0;
        if (width != StripWidth || height != StripHeight) {
            TProblem warning = Problem(TProblemKind::StripSize, TProblemSubject::Image, name);
            warning.Figures = {width, height};
            Add(std::move(warning));
        }
    }
}

// The listed images in order, then the picture strip when it loaded without being listed.
void TJudge::Images() {
    bool stripListed = false;
    for (const TDiscEntry& image : Disc.ListedImages) {
        Image(image.Id);
        stripListed = stripListed || image.Id == FixedNames.StripPicture;
    }
    if (!stripListed && Disc.StripPicture != nullptr) {
        Image(FixedNames.StripPicture);
    }
}

void TJudge::Materials() {
    for (const TDiscEntry& entry : Disc.ListedMaterials) {
        if (entry.Material == nullptr) {
            continue; // loading named it
        }
        // What the reader met while it read the file.
        const TMaterial& material = *entry.Material;
        const bool accepted = material.Accepted;
        const TMaterialNotes& notes = material.Notes;
        if (!accepted) {
            TProblem problem =
                Problem(TProblemKind::MaterialRefused, TProblemSubject::Material, entry.Id);
            problem.Detail = notes.Refusal;
            Add(std::move(problem));
        }
        for (const std::string& note : accepted ? notes.Warnings : std::vector<std::string>()) {
            // A refused file's one problem says enough.
            TProblem warning =
                Problem(TProblemKind::MaterialNote, TProblemSubject::Material, entry.Id);
            warning.Detail = note;
            Add(std::move(warning));
        }
        for (const auto& [field, file] : {std::pair{"texture", material.TextureFile},
                                          std::pair{"alpha texture", material.AlphaTextureFile}}) {
            if (file.empty() || Disc.ImagePool.Find(file) != nullptr) {
                continue;
            }
            const bool held = Archive().Holds(file);
            TProblem problem =
                Problem(held ? TProblemKind::TextureNotListed : TProblemKind::TextureMissing,
                        TProblemSubject::Material, entry.Id);
            problem.Detail = field;
            problem.Name = file;
            if (!held) {
                problem.NearMiss = Archive().NearMiss(file);
            }
            Add(std::move(problem));
        }
        if (accepted && material.Blend && material.BlendSrc == gl::SrcAlpha &&
            !material.TextureFile.empty() && material.AlphaTextureFile.empty()) {
            const TOpenILBitmap* texture = Disc.ImagePool.Find(material.TextureFile);
            if (texture != nullptr && !HasColourKey(texture->Pixels)) {
                Add(Problem(TProblemKind::BlendWithoutAlpha, TProblemSubject::Material, entry.Id));
            }
        }
    }
}

void TJudge::Meshes() {
    for (const auto& meshPointer : Disc.Scene.Meshes) {
        const TMesh& mesh = *meshPointer;
        // Lines the reader did not take explain whatever else looks wrong with the mesh.
        std::string unsupported = UntakenLinesClause(mesh.Untaken);
        const bool explained = !unsupported.empty();
        if (explained) {
            TProblem problem =
                Problem(TProblemKind::ObjLinesUnsupported, TProblemSubject::Mesh, mesh.Name);
            problem.Detail = std::move(unsupported);
            Add(std::move(problem));
            ExplainedMeshes.insert(mesh.Name);
        }
        const bool fixedShape = &mesh == Disc.SphereMesh || &mesh == Disc.LogoMesh;
        std::set<const TMaterial*> untexturedWarned;
        for (std::int32_t g = 0; g < mesh.GroupCount; ++g) {
            const TWaveFrontObj& group = mesh.Groups[static_cast<std::size_t>(g)];
            auto about = [&](TProblemKind kind) {
                TProblem problem = Problem(kind, TProblemSubject::Mesh, mesh.Name);
                problem.Group = group.Name;
                return problem;
            };
            const TMaterial* material = group.Material;
            if (material != nullptr && !material->TextureFile.empty() && !mesh.HasTexCoords &&
                untexturedWarned.insert(material).second) {
                TProblem warning = about(TProblemKind::TextureWithoutCoords);
                warning.Name = material->Name;
                warning.Detail = material->TextureFile;
                Add(std::move(warning));
            }
            if (fixedShape && material != nullptr && !material->ZWrite) {
                TProblem warning = about(TProblemKind::FixedShapeWithoutDepth);
                warning.Name = material->Name;
                Add(std::move(warning));
            }
            if (explained) {
                continue; // the one problem above says why
            }
            if (!group.MaterialName.empty() && material == nullptr) {
                TProblem problem = about(TProblemKind::GroupMaterialUnbound);
                problem.Name = group.MaterialName;
                Add(std::move(problem));
            }
            std::int64_t outside = 0;
            for (std::int32_t t = 0; t < group.TriangleCount; ++t) {
                const TTriangleVT& triangle = group.Triangles[static_cast<std::size_t>(t)];
                bool bad = false;
                for (int k = 0; k < 3; ++k) {
                    bad = bad || triangle.V[k] < 0 || triangle.V[k] >= mesh.VertexCount;
                    bad = bad || triangle.T[k] < -1 || triangle.T[k] >= mesh.TexCoordCount;
                }
                outside += bad ? 1 : 0;
            }
            if (outside > 0) {
                TProblem problem = about(TProblemKind::IndicesOutside);
                problem.Figures[0] = outside;
                Add(std::move(problem));
            }
        }
    }
}

// The fixed members start-up looks for.
void TJudge::FixedMembers() {
    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        if (Disc.*fixed.Slot != nullptr) {
            continue;
        }
        const bool listed = std::any_of(Disc.ListedMeshes.begin(), Disc.ListedMeshes.end(),
                                        [&](const TDiscEntry& e) { return e.Id == fixed.Name; });
        // A listed mesh that is missing from the archive has its problem from loading.
        if (!listed && Archive().Holds(fixed.Name)) {
            Add(Problem(TProblemKind::FixedMeshNotListed, TProblemSubject::Mesh, fixed.Name));
        } else if (!listed) {
            TProblem problem =
                Problem(TProblemKind::FixedMeshMissing, TProblemSubject::Mesh, fixed.Name);
            problem.NearMiss = Archive().NearMiss(fixed.Name);
            Add(std::move(problem));
        }
    }
    if (Disc.StripPicture == nullptr) {
        const bool held = Archive().Holds(FixedNames.StripPicture);
        TProblem problem = Problem(held ? TProblemKind::StripUnusable : TProblemKind::StripMissing,
                                   TProblemSubject::Image, FixedNames.StripPicture);
        if (!held) {
            // Why it cannot be had, which a folder may tell.
            TMemoryStream member;
            TMemberFailure failure;
            if (!Disc.Resource.Extract(FixedNames.StripPicture, member, failure)) {
                problem.Fault = failure.Fault;
                problem.Detail = failure.Detail;
            }
            if (problem.Fault == TMemberFault::NotFound) {
                problem.NearMiss = Archive().NearMiss(FixedNames.StripPicture);
            }
        }
        Add(std::move(problem));
    }
    const TMesh* spheres = Disc.SphereMesh;
    if (spheres != nullptr && !ExplainedMeshes.contains(spheres->Name) &&
        spheres->GroupCount != Disc.Playback.TrackCount) {
        TProblem problem =
            Problem(TProblemKind::SphereCountMismatch, TProblemSubject::Mesh, spheres->Name);
        problem.Figures = {spheres->GroupCount, Disc.Playback.TrackCount};
        Add(std::move(problem));
    }
}

} // namespace

TDiscProblems DiscProblems(TDisc& disc, const std::string& sourcePath, TTrackJudgement judgement) {
    TDiscProblems found;
    // A source that is missing or does not open has no members: that is its one problem.
    if (std::optional<TProblem> source = SourceProblem(sourcePath)) {
        found.Problems.push_back(std::move(*source));
        return found;
    }
    // Judging the tracks takes the longest: it runs on a thread of its own meanwhile.
    std::future<TDiscProblems> tracks =
        std::async(std::launch::async | std::launch::deferred,
                   [&disc, judgement] { return TrackProblems(disc, judgement); });
    TJudge judge(disc, found);
    judge.LoadProblems();
    const std::size_t afterLoading = found.Problems.size();
    judge.Images();
    judge.Materials();
    judge.Meshes();
    if (disc.Description == TDescriptionState::Ok) {
        judge.FixedMembers();
    }
    TDiscProblems trackFound = tracks.get();
    found.Problems.insert(found.Problems.begin() + static_cast<std::ptrdiff_t>(afterLoading),
                          trackFound.Problems.begin(), trackFound.Problems.end());
    found.Warnings.insert(found.Warnings.begin(), trackFound.Warnings.begin(),
                          trackFound.Warnings.end());
    found.Probes = std::move(trackFound.Probes);
    std::error_code error;
    if (std::filesystem::is_directory(sourcePath, error)) {
        for (std::vector<TProblem>* list : {&found.Problems, &found.Warnings}) {
            for (TProblem& problem : *list) {
                problem.InFolder = true;
            }
        }
    }
    return found;
}
