// The disc description reader.
#include "Description.h"

#include "Convert.h"
#include "MemoryStream.h"
#include "Resource.h"
#include "TrackKind.h"
#include "XmlReader.h"

#include <algorithm>

namespace {

// The element's children in document order (the first ChildCount entries are set).
std::vector<const TXMLTag*> ChildrenOf(const TXMLTag& tag) {
    // ChildCount and Children are two separate public members, so neither is relied on alone. A
    // negative count is raised to 0 before the cast, since casting it first would give a huge
    // unsigned number, and the result is then capped at the vector's real length.
    std::vector<const TXMLTag*> children;
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(tag.ChildCount, 0)),
                                             tag.Children.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (tag.Children[i]) {
            children.push_back(tag.Children[i].get());
        }
    }
    return children;
}

// A bad type never loses the song or raises out of here: the fault is kept in the song's own
// TypeProblem, and ParseDescription still lists the song. Subject and Member are filled before the
// try because both failure branches share them.
TSongEntry ReadSong(const TXMLTag& item) {
    TSongEntry song;
    song.Id = item.GetAttribute("id");
    song.Title = item.GetAttribute("title");
    song.Artist = item.GetAttribute("artist");
    song.Time = item.GetAttribute("time");
    TProblem problem;
    problem.Subject = TProblemSubject::Track;
    problem.Member = song.Id;
    try {
        song.Kind = item.GetAttributeInt("type");
        // An integer that KindOf does not know stays in Kind and is also put in Figures[0] for the
        // report.
        if (!KindOf(song.Kind)) {
            problem.Kind = TProblemKind::TrackTypeUnknown;
            problem.Figures[0] = song.Kind;
            song.TypeProblem = problem;
        }
    } catch (const EConvertError&) {
        // The conversion threw before Kind was assigned. A missing type attribute ends here too,
        // because it reads as an empty string, which is no integer; Detail is then empty.
        song.Kind = -1;
        problem.Kind = TProblemKind::TrackTypeNotInteger;
        problem.Detail = item.GetAttribute("type");
        song.TypeProblem = problem;
    }
    return song;
}

// The value of the first attribute named exactly name, or none when the element lacks it.
std::optional<std::string> OptionalAttribute(const TXMLTag& tag, const std::string& name) {
    // Unlike GetAttribute, this tells an attribute written as "" from one that is absent.
    for (std::size_t i = 0; i < tag.AttrNames.size(); ++i) {
        if (tag.AttrNames[i] == name) {
            return tag.AttrValues[i];
        }
    }
    return std::nullopt;
}

// An element's text as lines, each without the blanks that indent it in the document; line
// ends written as CR LF or CR count as one.
std::string TextLines(const std::string& text) {
    std::string lines;
    std::size_t start = 0;
    // The bound is inclusive so that a break at the very end still yields its last, empty line.
    // The loop ends because the final pass sets end to the size and start one past it. For "a\r\n
    // b" (6 bytes) start goes 0, 3, 7 and the result is "a\nb".
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // The separator goes before each line but the first, so empty lines inside the text
        // survive and no break is added at the end.
        if (start > 0) {
            lines += '\n';
        }
        std::string_view line = std::string_view(text).substr(start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        lines += line;
        // Steps over the LF of a CR LF pair; otherwise it would count as a second break and add an
        // empty line.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n') {
            ++end;
        }
        start = end + 1;
    }
    return lines;
}

TProblem DescriptionProblem(TProblemKind kind, std::string detail) {
    TProblem problem;
    problem.Kind = kind;
    problem.Subject = TProblemSubject::Description;
    problem.Member = DiscDescriptionName;
    problem.Detail = std::move(detail);
    return problem;
}

} // namespace

// Reads from the stream's current position, where the prolog must stand. Lists are kept in
// document order, and two lists of the same kind stay separate entries.
TDescription ParseDescription(TMemoryStream& stream) {
    TDescription description;
    TXMLFile document;
    if (!document.LoadFromStream(stream) || !document.Root || document.Root->Name != "musicdisc") {
        description.State = TDescriptionState::Invalid;
        // Root tells the two failures apart: a refused document leaves it null with Error and its
        // place set, while a wrong root element comes from a document that was read well and has
        // no Error.
        const std::string why =
            document.Root ? "the root element is <" + document.Root->Name + ">, not <musicdisc>"
                          : "line " + std::to_string(document.ErrorLine) + ", column " +
                                std::to_string(document.ErrorColumn) + ": " + document.Error;
        description.Problems.push_back(DescriptionProblem(TProblemKind::DescriptionInvalid, why));
        return description;
    }
    description.State = TDescriptionState::Ok;
    const TXMLTag& root = *document.Root;
    description.Title = root.GetAttribute("title");
    description.Greeting = OptionalAttribute(root, "greeting");
    description.Hint = OptionalAttribute(root, "hint");
    for (const TXMLTag* list : ChildrenOf(root)) {
        if (list->Name == "help") {
            // Plain text only: a help element that holds elements gives no help text.
            if (!description.Help && list->ChildCount == 0) {
                // The first help element without children wins. One with children is passed over,
                // so a later plain one can still supply the text.
                description.Help = TextLines(list->Text);
            }
            continue;
        }
        TDescriptionList entry;
        if (list->Name == "songlist") {
            entry.Kind = TListKind::Songs;
            for (const TXMLTag* item : ChildrenOf(*list)) {
                entry.Songs.push_back(ReadSong(*item));
            }
        } else {
            if (list->Name == "imagelist") {
                entry.Kind = TListKind::Images;
            } else if (list->Name == "materiallist") {
                entry.Kind = TListKind::Materials;
            } else if (list->Name == "meshlist") {
                entry.Kind = TListKind::Meshes;
            } else {
                // An element of any other name is skipped without a problem being noted, and the
                // entry begun for it is dropped.
                continue;
            }
            for (const TXMLTag* item : ChildrenOf(*list)) {
                // The item's element name is not checked, and an item without an id adds an empty
                // string, so Ids keeps one entry per child.
                entry.Ids.push_back(item->GetAttribute("id"));
            }
        }
        description.Lists.push_back(std::move(entry));
    }
    return description;
}

// Missing stands for every failed extraction, with the reason carried in Detail and Fault; Invalid
// comes only from ParseDescription, once the bytes were obtained.
TDescription ReadDescription(TResource& resource) {
    TMemoryStream stream;
    TMemberFailure failure;
    if (!resource.Extract(DiscDescriptionName, stream, failure)) {
        TDescription description;
        description.State = TDescriptionState::Missing;
        TProblem problem = DescriptionProblem(TProblemKind::DescriptionMissing, failure.Detail);
        problem.Fault = failure.Fault;
        description.Problems.push_back(std::move(problem));
        return description;
    }
    stream.Seek(0);
    return ParseDescription(stream);
}
