// Measures the content readers on generated data and prints the median of several runs: the
// XML reader on a wide and on a deep document, extraction of a large deflated member, and
// material files read per second.
#include "Material.h"
#include "Resource.h"
#include "XmlReader.h"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Odd, so that Runs / 2 picks the true middle of the sorted times: index 2 of 5.
constexpr int Runs = 5;

double MedianSeconds(const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < Runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[Runs / 2];
}

// Linux gives ru_maxrss in KiB. It is the peak of the whole process so far, so the generated
// documents and the 64 MiB member count towards it.
long PeakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

std::string WideDocument(int entries) {
    std::string text = "<?xml version=\"1.0\"?>\n<musicdisc title=\"Bench\">\n <songs>\n";
    for (int i = 0; i < entries; ++i) {
        text += "  <song file=\"track" + std::to_string(i) +
                ".ogg\" title=\"A title of some length\" artist=\"Someone\" "
                "time=\"3:21\" type=\"1\"/>\n";
    }
    text += " </songs>\n</musicdisc>\n";
    return text;
}

// Nests the elements in each other with nothing inside the innermost: two levels give
// <a><a></a></a> after the declaration. This strains the reader's handling of depth, where
// WideDocument strains the number of siblings.
std::string DeepDocument(int levels) {
    std::string text = "<?xml version=\"1.0\"?>";
    for (int i = 0; i < levels; ++i) {
        text += "<a>";
    }
    for (int i = 0; i < levels; ++i) {
        text += "</a>";
    }
    return text;
}

// elements is only printed, so the caller must pass the right count for the text. A rejected
// document is still timed and labelled as such.
void ReadXml(const char* label, const std::string& text, int elements) {
    bool ok = false;
    const double seconds = MedianSeconds([&] {
        // A new stream and file for each run, so every run starts at the first byte. Both are
        // destroyed inside the timed work, so freeing the document counts as well.
        TMemoryStream stream(text.data(), text.size());
        TXMLFile file;
        ok = file.LoadFromStream(stream);
    });
    std::printf("xml %-28s %9zu bytes %8d elements  %s  %8.2f ms  %7.1f MB/s\n", label, text.size(),
                elements, ok ? "read    " : "rejected", seconds * 1e3, text.size() / seconds / 1e6);
}

} // namespace

int main() {
    // The two elements beyond the 200,000 songs are musicdisc and songs.
    ReadXml("wide (disc description)", WideDocument(200000), 200002);
    ReadXml("deep (100,000 levels)", DeepDocument(100000), 100000);
    ReadXml("deep (1,000 levels)", DeepDocument(1000), 1000);

    // A 64 MiB member of mixed data, deflated, extracted from a file archive.
    const std::filesystem::path archive =
        std::filesystem::temp_directory_path() / ("content_read-" + std::to_string(getpid()));
    std::string member(64u << 20, '\0');
    std::mt19937 random(1);
    // The size is a multiple of 4, so the last copy ends exactly at the end of the member.
    for (std::size_t i = 0; i < member.size(); i += 4) {
        const std::uint32_t value = random() % 4096; // compressible, like audio or meshes
        std::memcpy(&member[i], &value, 4);
    }
    {
        int error = 0;
        zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
        // member must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, member.data(), member.size(), 0);
        zip_file_add(zip, "track.bin", source, 0);
        zip_close(zip);
    }
    TResource resource;
    resource.AddSource(archive.string());
    bool ok = false;
    const double extract = MedianSeconds([&] {
        TMemoryStream stream;
        // Compares the length as well as the result, but not the contents.
        ok = resource.Extract("track.bin", stream) && stream.Size() == member.size();
    });
    std::printf("extract 64 MiB deflated member        %s  %8.2f ms  %7.1f MB/s\n",
                ok ? "ok    " : "FAILED", extract * 1e3, member.size() / extract / 1e6);
    std::filesystem::remove(archive);

    const std::string material = "[FileType]\nid=material\nversion=1.0\n[ambient]\nr=0.1\ng=0.2\n"
                                 "b=0.3\na=1\n[diffuse]\nr=0.5\ng=0.5\nb=0.5\n[color]\nr=1\ng=1\n"
                                 "b=1\na=1\n[lighting]\nenabled=true\n[name]\nname=chrome\n"
                                 "[texture]\nfile=chrome.png\nrepeat=true\n";
    constexpr int materials = 20000;
    // Times all 20,000 parses together, as one alone would be too short to measure well. The text
    // comes from memory, so the rate covers parsing without any disk access.
    const double parse = MedianSeconds([&] {
        for (int i = 0; i < materials; ++i) {
            TMemoryStream stream(material.data(), material.size());
            TMaterial m;
            m.LoadFromStream(stream);
        }
    });
    std::printf("material files                        %8.0f per second\n", materials / parse);
    std::printf("peak memory                           %ld MiB\n", PeakMemoryMiB());
    return 0;
}
