// What is wrong with a disc, as typed data: the kind of fault, what it concerns and its
// particulars. Loading, the disc check and the window all hold problems in this form; one
// function writes a problem as the line --check and standard error print.
#pragma once

#include "MemberFault.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The kinds of problems and warnings. The comments give each line's text after the item, with
// the fields it takes. A member that is "missing" cannot be had: Fault says why, "missing from
// the archive" (or "from the folder") when it is not found.
enum class TProblemKind {
    // The disc's source (the subject Source; Member is the path).
    SourceNotFound,    // not found
    FolderUnreadable,  // a folder that cannot be read
    ArchiveUnreadable, // not a readable zip archive
    // The description (the subject Description).
    DescriptionMissing, // missing from the archive; the disc is empty, and the near miss
    DescriptionInvalid, // not a readable description (Detail); the disc is empty
    // Listed members.
    MemberMissing,        // member missing from the archive, and the near miss
    OverBudget,           // skipped; the disc's tracks and images pass Figures[0] MB
    TrackTypeNotInteger,  // type "Detail" is not an integer; the track plays nothing
    TrackTypeUnknown,     // type Figures[0] is neither 0 (module) nor 1 (stream)
    TrackUndecodable,     // the decoder refuses its data as a Detail ("module" or "stream"),
                          // and when the other kind's decoder takes it, that it is a Name with
                          // type Figures[0]
    TrackNoMusic,         // the Detail ("module" or "stream") decodes to no music
    ImageNotLoaded,       // could not be loaded
    ImageRefused,         // Detail (why the data is refused); the program shows a placeholder
    ImageUndecodable,     // does not decode (Detail); the program shows a placeholder
    MaterialRefused,      // not a material file (Detail, when known); no name, the defaults
    TextureNotListed,     // Detail ("texture" or "alpha texture") "Name" is not among the disc's
                          // images: the imagelist needs it (the archive holds the file)
    TextureMissing,       // the same, and the archive does not hold the file, and the near miss
    ObjLinesUnsupported,  // lines the reader does not take: Detail, and what follows from them
    GroupMaterialUnbound, // (a group) material name "Name" binds to no material loaded before
    IndicesOutside,       // (a group) Figures[0] triangle(s) with indices outside the pools
    // The fixed members.
    FixedMeshNotListed,  // in the archive but not listed in the description's meshlist
    FixedMeshMissing,    // missing from the archive and the meshlist, and the near miss
    StripUnusable,       // no picture can be made of it; the picture strip stays empty
    StripMissing,        // missing from the archive; the strip stays empty, and the near miss
    SphereCountMismatch, // Figures[0] sphere group(s) for Figures[1] track(s)
    // Warnings: traps that load without a problem.
    MaterialNote,           // Detail: what the material reader passes over or reads otherwise
    BlendWithoutAlpha,      // blends with GL_SRC_ALPHA, but its texture has no alpha at all
    StripSize,              // is Figures[0] x Figures[1] pixels; the strip shows its size
                            // (StripSize.h)
    TextureWithoutCoords,   // (a group) material "Name" has the texture "Detail", but the mesh
                            // has no texture coordinates
    FixedShapeWithoutDepth, // (a group) material "Name" has zwrite off: never drawn
    ModuleSubsongs,   // the module holds Figures[0] subsongs, the first (Name long) plays; Detail
                      // lists the others with their lengths
    TrackTimeDiffers, // time "Detail" differs from the Name the track decodes to
    TrackTimeInvalid, // time "Detail" is no time; the track decodes to Name
};

// Whether the kind is a warning: the disc loads as its author meant it, but likely shows
// something else; warnings do not count as problems.
bool IsWarning(TProblemKind kind);

// What a problem concerns.
enum class TProblemSubject { Source, Description, Track, Image, Material, Mesh };

// A member the archive holds that a missing one nearly names.
struct TNearMiss {
    enum class TWay {
        None,
        OtherCase, // the same name in other letter case
        InFolder,  // the name inside the one folder that holds every member
    };
    TWay Way = TWay::None;
    std::string Held; // the name the archive holds
};

struct TProblem {
    TProblemKind Kind = TProblemKind::MemberMissing;
    TProblemSubject Subject = TProblemSubject::Source;
    std::string Member;               // the member concerned (the source's path for the source)
    std::int32_t Track = -1;          // the track's place in the song list
    std::optional<std::string> Group; // the mesh group concerned
    std::string Name;   // a second name the line gives: a texture file, a material name
    std::string Detail; // the particulars the kind leaves open: a reason, a value as written
    std::array<std::int64_t, 2> Figures{}; // the kind's numbers: a count, a size, a type value
    TMemberFault Fault = TMemberFault::NotFound; // for a missing member: why (Detail: more)
    TNearMiss NearMiss;    // for a member not found: what the author may have meant
    bool InFolder = false; // the disc is a folder: members are missing from it, not an archive
};

// "Item: what is wrong", as --check and the program's standard error print it; the item is
// `track 1 "one.wav"` (tracks are counted from 1, as the strip and --new count them), `mesh
// "kugeln.obj" group "s0"`, `archive "path"` and the like.
std::string ProblemLine(const TProblem& problem);

// An archive member name in double quotes, as problems write it.
std::string Quoted(const std::string& text);
