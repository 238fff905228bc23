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

TSongEntry ReadSong(const TXMLTag& item) {
    TSongEntry song;
    song.Id = item.GetAttribute("id");
    song.Title = item.GetAttribute("title");
    song.Artist = item.GetAttribute("artist");
    song.Time = item.GetAttribute("time");
    try {
        song.Kind = item.GetAttributeInt("type");
        if (!KindOf(song.Kind)) {
            song.TypeProblem =
                "type " + std::to_string(song.Kind) + " is neither 0 (module) nor 1 (stream)";
        }
    } catch (const EConvertError&) {
        song.Kind = -1;
        song.TypeProblem = "type " + Quoted(item.GetAttribute("type")) +
                           " is not an integer; the track plays nothing";
    }
    return song;
}

// The value of the first attribute named exactly name, or none when the element lacks it.
std::optional<std::string> OptionalAttribute(const TXMLTag& tag, const std::string& name) {
    for (std::size_t i = 0; i < tag.AttrNames.size(); ++i) {
        if (tag.AttrNames[i] == name) {
            return tag.AttrValues[i];
        }
    }
    return std::nullopt;
}

} // namespace

std::string ProblemLine(const TProblem& problem) {
    return problem.Item + ": " + problem.What;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

TDescription ParseDescription(TMemoryStream& stream) {
    TDescription description;
    TXMLFile document;
    if (!document.LoadFromStream(stream) || !document.Root || document.Root->Name != "musicdisc") {
        description.State = TDescriptionState::Invalid;
        const std::string why =
            document.Root ? "the root element is <" + document.Root->Name + ">, not <musicdisc>"
                          : "line " + std::to_string(document.ErrorLine) + ", column " +
                                std::to_string(document.ErrorColumn) + ": " + document.Error;
        description.Problems.push_back(
            {Quoted(DiscDescriptionName),
             "not a readable description (" + why + "); the disc is empty"});
        return description;
    }
    description.State = TDescriptionState::Ok;
    const TXMLTag& root = *document.Root;
    description.Title = root.GetAttribute("title");
    description.Greeting = OptionalAttribute(root, "greeting");
    description.Hint = OptionalAttribute(root, "hint");
    for (const TXMLTag* list : ChildrenOf(root)) {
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
                continue;
            }
            for (const TXMLTag* item : ChildrenOf(*list)) {
                entry.Ids.push_back(item->GetAttribute("id"));
            }
        }
        description.Lists.push_back(std::move(entry));
    }
    return description;
}

TDescription ReadDescription(TResource& resource) {
    TMemoryStream stream;
    if (!resource.Extract(DiscDescriptionName, stream)) {
        TDescription description;
        description.State = TDescriptionState::Missing;
        description.Problems.push_back(
            {Quoted(DiscDescriptionName), "missing from the archive; the disc is empty"});
        return description;
    }
    stream.Seek(0);
    return ParseDescription(stream);
}
