// The disc description loader.
#include "Disc.h"

#include "Convert.h"
#include "ImagePool.h"
#include "MemoryStream.h"
#include "Playback.h"
#include "Scene.h"
#include "XmlReader.h"
#include "ZipArchive.h"

#include <algorithm>

namespace {

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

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

std::string BudgetProblem(const TDiscTarget& target) {
    return ": skipped; the disc's tracks and images pass " +
           std::to_string(target.ContentBudget >> 20) + " MB";
}

bool MemberExists(TResource& resource, const std::string& name) {
    TMemoryStream probe;
    return resource.Extract(name, probe);
}

void LoadSongList(TDiscTarget& target, const TXMLTag& list, TDiscReport& report,
                  std::uint64_t& used) {
    TPlayback& playback = target.Playback;
    const std::vector<const TXMLTag*> items = ChildrenOf(list);
    const auto count = static_cast<std::int32_t>(items.size());
    playback.Tracks.clear();
    playback.Tracks.resize(static_cast<std::size_t>(count));
    playback.TrackCount = count;
    for (std::int32_t i = 0; i < count; ++i) {
        const TXMLTag& item = *items[static_cast<std::size_t>(i)];
        TSongInfo& track = playback.Tracks[static_cast<std::size_t>(i)];
        track.Id = item.GetAttribute("id");
        track.Title = item.GetAttribute("title");
        track.Artist = item.GetAttribute("artist");
        track.Time = item.GetAttribute("time");
        const std::string where = "track " + std::to_string(i) + " " + Quoted(track.Id);
        try {
            track.Kind = item.GetAttributeInt("type");
            if (track.Kind != 0 && track.Kind != 1) {
                report.Problems.push_back(where + ": type " + std::to_string(track.Kind) +
                                          " is neither 0 (module) nor 1 (stream)");
            }
        } catch (const EConvertError&) {
            track.Kind = -1;
            report.Problems.push_back(where + ": type " + Quoted(item.GetAttribute("type")) +
                                      " is not an integer; the track plays nothing");
        }
        TMemoryStream data;
        const bool extracted = target.Resource.Extract(track.Id, data);
        if (extracted &&
            data.Size() > target.ContentBudget - std::min(used, target.ContentBudget)) {
            track.Data.clear();
            track.DataSize = 0;
            track.Loaded = false;
            report.Problems.push_back(where + BudgetProblem(target));
        } else if (extracted) {
            used += data.Size();
            track.Data = std::move(data.Buffer());
            track.DataSize = static_cast<std::int32_t>(track.Data.size());
            track.Loaded = true;
        } else {
            track.Data.clear();
            track.DataSize = 0;
            track.Loaded = false;
            report.Problems.push_back(where + ": member missing from the archive");
        }
    }
}

} // namespace

TDiscReport LoadDisc(TDiscTarget& target) {
    TDiscReport report;
    TXMLFile description;
    {
        TMemoryStream stream;
        if (!target.Resource.Extract(DiscDescriptionName, stream)) {
            report.Description = TDescriptionState::Missing;
            report.Problems.push_back(Quoted(DiscDescriptionName) +
                                      ": missing from the archive; the disc is empty");
            return report;
        }
        stream.Seek(0);
        if (!description.LoadFromStream(stream) || !description.Root ||
            description.Root->Name != "musicdisc") {
            report.Description = TDescriptionState::Invalid;
            report.Problems.push_back(Quoted(DiscDescriptionName) +
                                      ": not a readable description with the root "
                                      "\"musicdisc\"; the disc is empty");
            if (target.ShowError) {
                target.ShowError("xml invalid.");
            }
            return report;
        }
    }
    report.Description = TDescriptionState::Ok;
    const TXMLTag& root = *description.Root;
    report.Title = root.GetAttribute("title");
    if (target.SetTitle) {
        target.SetTitle(report.Title);
    }

    std::uint64_t used = 0; // bytes of track data and decoded images kept so far
    for (const TXMLTag* list : ChildrenOf(root)) {
        if (list->Name == "songlist") {
            // A later song list replaces the earlier one and its data.
            for (const TSongInfo& track : target.Playback.Tracks) {
                used -= std::min<std::uint64_t>(used, track.Data.size());
            }
            LoadSongList(target, *list, report, used);
        } else if (list->Name == "imagelist") {
            for (const TXMLTag* item : ChildrenOf(*list)) {
                const std::string id = item->GetAttribute("id");
                if (used >= target.ContentBudget) {
                    report.Images.push_back({id, false});
                    report.Problems.push_back("image " + Quoted(id) + BudgetProblem(target));
                    continue;
                }
                const bool loaded = target.ImagePool.Load(id, target.Resource);
                report.Images.push_back({id, loaded});
                if (loaded) {
                    const TImageEntry& entry = target.ImagePool.Items.back();
                    used += static_cast<std::uint64_t>(entry.Width) *
                            static_cast<std::uint64_t>(entry.Height) * 4;
                } else {
                    report.Problems.push_back("image " + Quoted(id) +
                                              (MemberExists(target.Resource, id)
                                                   ? ": could not be loaded"
                                                   : ": member missing from the archive"));
                }
            }
        } else if (list->Name == "materiallist") {
            for (const TXMLTag* item : ChildrenOf(*list)) {
                const std::string id = item->GetAttribute("id");
                const bool loaded = target.Scene.LoadMaterial(id, target.Resource);
                report.Materials.push_back({id, loaded});
                if (!loaded) {
                    report.Problems.push_back("material " + Quoted(id) +
                                              ": member missing from the archive");
                }
            }
        } else if (list->Name == "meshlist") {
            for (const TXMLTag* item : ChildrenOf(*list)) {
                const std::string id = item->GetAttribute("id");
                const bool loaded = target.Scene.LoadMesh(id, target.Resource);
                report.Meshes.push_back({id, loaded});
                if (!loaded) {
                    report.Problems.push_back("mesh " + Quoted(id) +
                                              ": member missing from the archive");
                }
            }
        }
    }
    return report;
}
