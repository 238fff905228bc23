// Loads one generated OBJ of over a million textured triangles in several groups with
// TMesh::LoadFromStream (normals included) and with tinyobjloader, several times each, and
// prints the median speed of each, their peak memory and the speed ratio.
#include "Mesh.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int GridCells = 708; // 2 * 708 * 708 = 1,002,528 triangles
constexpr int GroupCount = 8;
constexpr int Runs = 7;

// The text together with the counts tallied while writing it. Main compares the result of both
// loaders with these counts.
struct TGenerated {
    std::string Text;
    long Vertices = 0;
    long TexCoords = 0;
    long Triangles = 0;
};

// A height field over a square grid: one vertex and one texture coordinate per grid point,
// two triangles per cell, the rows split into groups with a material each.
TGenerated Generate() {
    TGenerated obj;
    // One more point than cells per side: 709 * 709 = 502,681 vertices.
    const int points = GridCells + 1;
    // Reserved in one step so that the string is not copied again and again while it grows.
    obj.Text.reserve(80u << 20);
    char line[160];
    obj.Text += "# generated height field\nmtllib field.mtl\n";
    for (int y = 0; y < points; ++y) {
        for (int x = 0; x < points; ++x) {
            // A repeatable, uneven height computed from the grid position alone. The remainder is
            // at most 999, so h lies between 0 and 0.24975.
            const double h = 0.25 * ((x * 7919 + y * 104729) % 1000) / 1000.0;
            const int n = std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x * 0.0125 - 4.4,
                                        h, y * -0.0125 + 4.4);
            obj.Text.append(line, std::size_t(n));
            ++obj.Vertices;
        }
    }
    for (int y = 0; y < points; ++y) {
        for (int x = 0; x < points; ++x) {
            const int n = std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(x) / GridCells,
                                        double(y) / GridCells);
            obj.Text.append(line, std::size_t(n));
            ++obj.TexCoords;
        }
    }
    for (int y = 0; y < GridCells; ++y) {
        // 708 / 8 rounds down to 88 rows per group, and 8 * 88 = 704. Row 704 would open a ninth
        // group, so the second condition leaves rows 704 to 707 in the last one.
        if (y % (GridCells / GroupCount) == 0 && y / (GridCells / GroupCount) < GroupCount) {
            const int group = y / (GridCells / GroupCount);
            const int n =
                std::snprintf(line, sizeof line, "g part%d\nusemtl material%d\n", group, group);
            obj.Text.append(line, std::size_t(n));
        }
        for (int x = 0; x < GridCells; ++x) {
            // Indices start at 1 and a row has 709 points. The cell x = 0, y = 1 gets a = 710, b =
            // 711, c = 1419 and d = 1420.
            const long a = long(y) * points + x + 1;
            const long b = a + 1;
            const long c = a + points;
            const long d = c + 1;
            // Splits the cell into a, c, b and b, c, d, which wind the same way. Texture
            // coordinates were written in the same order as the vertices, so each corner uses one
            // number for both. With six-digit indices the two lines take 88 characters, well
            // within the buffer.
            const int n = std::snprintf(line, sizeof line,
                                        "f %ld/%ld %ld/%ld %ld/%ld\nf %ld/%ld %ld/%ld %ld/%ld\n", a,
                                        a, c, c, b, b, b, b, c, c, d, d);
            obj.Text.append(line, std::size_t(n));
            obj.Triangles += 2;
        }
    }
    return obj;
}

// Reads an input stream straight from memory.
class TMemoryBuffer : public std::streambuf {
public:
    // Nothing is copied, so the data must outlive the buffer. setg wants a non-const pointer, but
    // only the read area is set. At its end the base class reports end of file.
    TMemoryBuffer(const char* data, std::size_t size) {
        char* first = const_cast<char*>(data);
        setg(first, first, first + size);
    }
};

// Kilobytes from a line of /proc/self/status.
long StatusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        // Matches at the start of the line only. atol then skips the blanks and stops at the unit,
        // so "VmHWM:   123456 kB" gives 123456. A key that is not found gives 0.
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return 0;
}

// Starts a new peak: the kernel resets the high-water mark to the current size.
void ResetPeak() {
    // The temporary stream is closed at the end of the statement, so the reset has reached the
    // kernel before the caller reads its base value.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Sorts its own copy. An even count averages the two middle values; the seven runs here use index
// 3. The list must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this thread, user and system: less disturbed by other work on the machine
// than the wall clock.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

} // namespace

int main() {
    const TGenerated obj = Generate();
    const double megabytes = obj.Text.size() / 1e6;
    std::printf("file_mb: %.1f\n", megabytes);
    std::printf("vertices: %ld\n", obj.Vertices);
    std::printf("triangles: %ld\n", obj.Triangles);
    std::printf("groups: %d\n", GroupCount);
    std::printf("runs: %d\n", Runs);
    // Shows the description of the input before the long measuring loop begins, even when the
    // output goes to a pipe.
    std::fflush(stdout);

    TMemoryStream stream(obj.Text.data(), obj.Text.size());
    // Combined with each check below, so one mismatch in any run keeps it false and turns into
    // exit status 1.
    bool agree = true;
    std::vector<double> ours, oursCpu;
    std::vector<double> theirs, theirsCpu;
    long oursPeak = 0;
    long theirsPeak = 0;

    // The two loaders take turns, so that both meet the same load on the machine.
    for (int run = 0; run < Runs; ++run) {
        {
            // TMesh, normals included.
            ResetPeak();
            // Read after the reset. The peak minus this base is the growth during the load,
            // without the generated text and other memory already resident.
            const long base = StatusKilobytes("VmRSS");
            // The same stream serves every run, and the previous load has moved its position.
            stream.Seek(0);
            const auto start = Clock::now();
            const double cpuStart = ThreadSeconds();
            TMesh mesh;
            mesh.LoadFromStream(stream);
            // Both clocks are read straight after the load, so the counting below and the
            // destruction of the mesh are not timed. The values are megabytes per second, where
            // higher is better.
            oursCpu.push_back(megabytes / (ThreadSeconds() - cpuStart));
            ours.push_back(megabytes / Seconds(start));
            oursPeak = std::max(oursPeak, StatusKilobytes("VmHWM") - base);
            long triangles = 0;
            for (std::int32_t g = 0; g < mesh.GroupCount; ++g) {
                triangles += mesh.Groups[g].TriangleCount;
            }
            agree = agree && mesh.VertexCount == obj.Vertices &&
                    mesh.TexCoordCount == obj.TexCoords && triangles == obj.Triangles &&
                    mesh.GroupCount == GroupCount;
        }
        {
            // tinyobjloader from the same bytes in memory.
            ResetPeak();
            const long base = StatusKilobytes("VmRSS");
            const auto start = Clock::now();
            const double cpuStart = ThreadSeconds();
            // A fresh buffer starts at the first byte in each run. Building it inside the timed
            // span costs little, because it only sets pointers.
            TMemoryBuffer buffer(obj.Text.data(), obj.Text.size());
            std::istream input(&buffer);
            tinyobj::attrib_t attrib;
            std::vector<tinyobj::shape_t> shapes;
            std::vector<tinyobj::material_t> materials;
            std::string warn, err;
            // No material reader is passed, so the library named by the mtllib line is not opened.
            const bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &input);
            theirsCpu.push_back(megabytes / (ThreadSeconds() - cpuStart));
            theirs.push_back(megabytes / Seconds(start));
            theirsPeak = std::max(theirsPeak, StatusKilobytes("VmHWM") - base);
            long triangles = 0;
            for (const auto& shape : shapes) {
                // There is one entry per face, and each generated face is a triangle, so the sizes
                // add up to the triangle count.
                triangles += long(shape.mesh.num_face_vertices.size());
            }
            // The arrays are flat, with three numbers to a vertex and two to a texture coordinate.
            agree = agree && ok && long(attrib.vertices.size() / 3) == obj.Vertices &&
                    long(attrib.texcoords.size() / 2) == obj.TexCoords &&
                    triangles == obj.Triangles;
        }
    }

    const double oursMedian = Median(ours);
    const double theirsMedian = Median(theirs);
    std::printf("tmesh_mb_per_s: %.1f\n", oursMedian);
    std::printf("tinyobjloader_mb_per_s: %.1f\n", theirsMedian);
    std::printf("tmesh_cpu_mb_per_s: %.1f\n", Median(oursCpu));
    std::printf("tinyobjloader_cpu_mb_per_s: %.1f\n", Median(theirsCpu));
    // The peaks are in kilobytes, as /proc gives them, and each is the largest growth seen in any
    // run, not a median.
    std::printf("tmesh_peak_mb: %.1f\n", oursPeak / 1024.0);
    std::printf("tinyobjloader_peak_mb: %.1f\n", theirsPeak / 1024.0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("process_peak_rss_mb: %.1f\n", usage.ru_maxrss / 1024.0);
    std::printf("counts_agree: %s\n", agree ? "yes" : "no");
    std::printf("ratio_cpu: %.2f\n", Median(oursCpu) / Median(theirsCpu));
    // A quotient of speeds, so above 1 means TMesh is faster: 300 against 200 MB/s prints 1.50.
    std::printf("ratio: %.2f\n", oursMedian / theirsMedian);
    return agree ? 0 : 1;
}
