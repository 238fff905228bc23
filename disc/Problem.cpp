// Problems written as lines.
#include "Problem.h"

#include "StripSize.h"
#include "ZipArchive.h"

namespace {

// Names the item a line is about, which ProblemLine puts before the colon. The wording follows
// Subject alone, so whoever fills a TProblem must set Subject to match the fields it fills: Track
// is read only for a track, Group only for a mesh.
std::string ItemText(const TProblem& problem) {
    switch (problem.Subject) {
    case TProblemSubject::Source:
        return "archive " + Quoted(problem.Member);
    case TProblemSubject::Description:
        return Quoted(problem.Member);
    case TProblemSubject::Track:
        // Track counts from zero while the line counts from one: Track 2 with member a.xm gives
        // track 3 "a.xm".
        return "track " + std::to_string(problem.Track + 1) + " " + Quoted(problem.Member);
    case TProblemSubject::Image:
        return "image " + Quoted(problem.Member);
    case TProblemSubject::Material:
        return "material " + Quoted(problem.Member);
    case TProblemSubject::Mesh:
        // Group is tested for being set, not for holding text, and is dereferenced only then. A
        // problem of the whole mesh leaves it unset, and the line ends at the mesh name.
        return "mesh " + Quoted(problem.Member) +
               (problem.Group ? " group " + Quoted(*problem.Group) : std::string());
    }
    // Reached only by a Subject value outside the cases. Without it such a value would run off the
    // end of the function, which is undefined.
    return Quoted(problem.Member);
}

// What holds the disc's members, as the lines name it.
std::string Container(const TProblem& problem) {
    return problem.InFolder ? "folder" : "archive";
}

// The hint that ends a line when the source holds a similar member. Each text opens with its own
// semicolon, so ProblemLine can append it without a test, and None adds nothing.
std::string NearMissText(const TProblem& problem) {
    const TNearMiss& nearMiss = problem.NearMiss;
    switch (nearMiss.Way) {
    case TNearMiss::TWay::None:
        return {};
    case TNearMiss::TWay::OtherCase:
        return "; the " + Container(problem) + " holds " + Quoted(nearMiss.Held) +
               ", but names compare with case";
    case TNearMiss::TWay::InFolder:
        return "; the " + Container(problem) + " holds " + Quoted(nearMiss.Held) +
               ": pack the disc's files at the top of the " + Container(problem) +
               ", not inside a folder";
    }
    return {};
}

// Why a member cannot be had, as a clause after its name.
std::string FaultText(const TProblem& problem) {
    switch (problem.Fault) {
    // A problem whose fault was left at None reads the same as one not found, so a kind worded
    // through FaultText still gets a full clause.
    case TMemberFault::None:
    case TMemberFault::NotFound:
        return "missing from the " + Container(problem);
    case TMemberFault::NotAFile:
        return "is " + problem.Detail + ", not a regular file";
    case TMemberFault::LeadsOutside:
        return "leads outside the folder (" + problem.Detail + ")";
    case TMemberFault::TooLarge:
        // Shifting right by 20 divides by 1048576, so bytes become whole MiB: 67108864 would print
        // as 64. A limit that is no whole number of MiB would print rounded down.
        return "is larger than " + std::to_string(MaxMemberSize >> 20) + " MiB";
    case TMemberFault::Unreadable:
        return "cannot be read: " + problem.Detail;
    }
    return "missing from the " + Container(problem);
}

// The part shared by both texture kinds. Detail says what sort of texture it is and Name is the
// image id looked for, repeated in the tag the author has to add. The caller completes the
// sentence with whether the file is there.
std::string TextureText(const TProblem& problem) {
    return problem.Detail + " " + Quoted(problem.Name) +
           " is not among the disc's images: the imagelist needs <image id=" +
           Quoted(problem.Name) + "/>";
}

// Says what is wrong, after the item's name. Name, Detail and Figures have no fixed meaning: each
// kind reads them its own way, so code that reports a kind must fill them as its case here
// expects. A new kind needs a case here, and a look at IsWarning.
std::string WhatText(const TProblem& problem) {
    // Both figures are turned to text for every kind, though few cases use them.
    const std::string figure = std::to_string(problem.Figures[0]);
    const std::string second = std::to_string(problem.Figures[1]);
    switch (problem.Kind) {
    case TProblemKind::SourceNotFound:
        return "not found";
    case TProblemKind::FolderUnreadable:
        return "a folder that cannot be read";
    case TProblemKind::ArchiveUnreadable:
        return "not a readable zip archive";
    case TProblemKind::DescriptionMissing:
        return FaultText(problem) + "; the disc is empty";
    case TProblemKind::DescriptionInvalid:
        return "not a readable description (" + problem.Detail + "); the disc is empty";
    case TProblemKind::MemberMissing:
        return "member " + FaultText(problem);
    case TProblemKind::OverBudget:
        return "skipped; the disc's tracks and images pass " + figure + " MB";
    case TProblemKind::TrackTypeNotInteger:
        return "type " + Quoted(problem.Detail) + " is not an integer; the track plays nothing";
    case TProblemKind::TrackTypeUnknown:
        return "type " + figure + " is neither 0 (module) nor 1 (stream)";
    case TProblemKind::TrackUndecodable:
        // Name is filled only when another decoder takes the data, and Figures[0] is then the type
        // to write. With Detail "module", Name "stream" and figure 1 the line ends: as a module;
        // it decodes as a stream: type="1".
        return "the decoder refuses its data as a " + problem.Detail +
               (problem.Name.empty()
                    ? std::string()
                    : "; it decodes as a " + problem.Name + ": type=\"" + figure + "\"");
    case TProblemKind::TrackNoMusic:
        // Compares with the exact word: any Detail other than "module" gets the stream wording.
        return problem.Detail == "module"
                   ? "the module decodes to no music: it has no length or no order that plays a "
                     "pattern"
                   : "the stream decodes to no music: every sample its decoder reads is silence";
    case TProblemKind::ImageNotLoaded:
        return "could not be loaded";
    case TProblemKind::ImageRefused:
        return problem.Detail + "; the program shows a placeholder";
    case TProblemKind::ImageUndecodable:
        return "does not decode (" + problem.Detail + "); the program shows a placeholder";
    case TProblemKind::MaterialRefused:
        return "not a material file" +
               (problem.Detail.empty() ? std::string() : " (" + problem.Detail + ")") +
               "; it has no name and the defaults";
    case TProblemKind::TextureNotListed:
        return TextureText(problem) + " (the " + Container(problem) + " holds the file)";
    case TProblemKind::TextureMissing:
        return TextureText(problem) + ", and the " + Container(problem) + " does not hold the file";
    case TProblemKind::ObjLinesUnsupported:
        return "lines the reader does not take: " + problem.Detail +
               ". Their letters are read as commands wherever they stand, so the groups and "
               "faces are not what the file says; write only v, vt, g, usemtl and f lines with "
               "v or v/t corners";
    case TProblemKind::GroupMaterialUnbound:
        return "material name " + Quoted(problem.Name) +
               " binds to no material loaded before the mesh";
    case TProblemKind::IndicesOutside:
        return figure + " triangle(s) with indices outside the vertex or texture coordinate pool";
    case TProblemKind::FixedMeshNotListed:
        return "in the " + Container(problem) +
               " but not listed in the description's meshlist; the program needs "
               "it listed";
    case TProblemKind::FixedMeshMissing:
        return "missing from the " + Container(problem) + " and the meshlist; the program needs it";
    case TProblemKind::StripUnusable:
        return "no picture can be made of it; the picture strip stays empty";
    case TProblemKind::StripMissing:
        return FaultText(problem) + "; the picture strip stays empty";
    case TProblemKind::SphereCountMismatch:
        // The first figure counts groups and the second tracks; swapping them where the problem is
        // made would turn the sentence round.
        return figure + " sphere group(s) for " + second + " track(s)";
    case TProblemKind::MaterialNote:
        return problem.Detail;
    case TProblemKind::BlendWithoutAlpha:
        return "blends with GL_SRC_ALPHA, but its texture has neither an alpha texture nor "
               "colour-keyed texels, so every texel has alpha 0 and the material draws nothing";
    case TProblemKind::StripSize:
        return "is " + figure + " x " + second + " pixels; the picture strip shows " +
               std::to_string(StripWidth) + " x " + std::to_string(StripHeight) +
               " from its top left corner";
    case TProblemKind::TextureWithoutCoords:
        return "material " + Quoted(problem.Name) + " has the texture " + Quoted(problem.Detail) +
               ", but the mesh has no texture coordinates (vt lines and v/t corners): the "
               "texture shows as one colour";
    case TProblemKind::FixedShapeWithoutDepth:
        return "material " + Quoted(problem.Name) +
               " has zwrite off: the program never draws this group, as only snowflakes are "
               "drawn without depth writes";
    case TProblemKind::ModuleSubsongs:
        return "the module holds " + figure + " subsongs; the player plays the first (" +
               problem.Name + ") to its end and not the others: " + problem.Detail;
    case TProblemKind::TrackTimeDiffers:
        return "time " + Quoted(problem.Detail) + " differs from the " + problem.Name +
               " the track decodes to";
    case TProblemKind::TrackTimeInvalid:
        return "time " + Quoted(problem.Detail) +
               " is no time (m:ss or h:mm:ss); the track decodes to " + problem.Name;
    }
    // For a kind without a case, Detail alone stands as the text.
    return problem.Detail;
}

} // namespace

// Sorts kinds into warnings and problems. The choice hangs on the kind only, never on a problem's
// contents.
bool IsWarning(TProblemKind kind) {
    switch (kind) {
    case TProblemKind::MaterialNote:
    case TProblemKind::BlendWithoutAlpha:
    case TProblemKind::StripSize:
    case TProblemKind::TextureWithoutCoords:
    case TProblemKind::FixedShapeWithoutDepth:
    case TProblemKind::ModuleSubsongs:
    case TProblemKind::TrackTimeDiffers:
    case TProblemKind::TrackTimeInvalid:
        return true;
    // A kind not listed above counts as a problem, so a new warning must be added to the list by
    // hand. The default also keeps compilers from pointing out that it was left out.
    default:
        return false;
    }
}

// Joins the three parts into one line, such as: track 3 "a.xm": member missing from the archive;
// the archive holds "A.xm", but names compare with case.
std::string ProblemLine(const TProblem& problem) {
    return ItemText(problem) + ": " + WhatText(problem) + NearMissText(problem);
}

// Adds the marks and escapes nothing, so a quote inside text appears as it is. TextureText also
// relies on these marks for the id value of its tag.
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}
