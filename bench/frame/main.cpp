// Frame time of the view: the camera step, the four glow passes, the full-size scene with the
// snow and the composite, rendered back to back on a 396 x 330 context without the frame sleep.
//   frame [ARCHIVE] [FRAMES]
// ARCHIVE defaults to the sample disc beside the program; without it a generated scene of
// comparable size is used.
// Qt before the OpenGL headers: its extension header must come first.
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWindow>

#include "Camera.h"
#include "Disc.h"
#include "Glow.h"
#include "Mesh.h"
#include "Orbit.h"
#include "RenderTexture.h"
#include "Scene.h"
#include "Snow.h"

#include <GL/gl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The window, the mouse position, the camera's picking and the rendering all take their size from
// these two values, so they stay consistent.
constexpr int PanelWidth = 396;
constexpr int PanelHeight = 330;

// The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days of the steady
// clock. The camera and the snow both get their ticks from here.
std::uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- Generated scene ------------------------------------------------------------------------

void Vertex(std::ostringstream& obj, double x, double y, double z) {
    obj << "v " << x << ' ' << y << ' ' << z << '\n';
}

// A UV sphere as one group: rings x segments quads.
void SphereGroup(std::ostringstream& obj, int& base, const std::string& name, double cx, double cy,
                 double cz, double radius, int rings, int segments) {
    // The rings include both poles, where all vertices of a ring coincide, which gives rings + 1
    // rows. The segments leave out the full turn, because the faces wrap back to the first vertex
    // of the row.
    for (int r = 0; r <= rings; ++r) {
        const double phi = std::numbers::pi * r / rings;
        for (int s = 0; s < segments; ++s) {
            const double theta = 2 * std::numbers::pi * s / segments;
            Vertex(obj, cx + radius * std::sin(phi) * std::cos(theta), cy + radius * std::cos(phi),
                   cz + radius * std::sin(phi) * std::sin(theta));
        }
    }
    obj << "g " << name << "\nusemtl sphere\n";
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const int a = base + r * segments + s;
            // The modulo closes the ring. With base 1, 16 segments, r = 0 and s = 15, a is 16, b
            // wraps to 1, c is 32 and d is 17.
            const int b = base + r * segments + (s + 1) % segments;
            const int c = a + segments;
            const int d = b + segments;
            obj << "f " << a << ' ' << b << ' ' << d << '\n'
                << "f " << a << ' ' << d << ' ' << c << '\n';
        }
    }
    // OBJ indices run on through the whole file and do not restart with a group. A sphere of 12
    // rings and 16 segments uses 13 * 16 = 208 vertices, so the second one starts at 209.
    base += (rings + 1) * segments;
}

// One sphere per track on a ring around the logo.
std::string SpheresObj(int tracks) {
    std::ostringstream obj;
    // OBJ numbers its vertices from 1.
    int base = 1;
    for (int t = 0; t < tracks; ++t) {
        const double a = 2 * std::numbers::pi * t / tracks;
        SphereGroup(obj, base, "track" + std::to_string(t), std::sin(a) * 45, 30, std::cos(a) * 45,
                    6, 12, 16);
    }
    return obj.str();
}

// A wavy ribbon of rows x columns quads standing at the origin.
std::string LogoObj(int rows, int columns) {
    std::ostringstream obj;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            const double x = -30 + 60.0 * c / columns;
            const double y = 20 + 30.0 * r / rows;
            Vertex(obj, x, y, 4 * std::sin(x * 0.3) * std::cos(y * 0.2));
        }
    }
    obj << "g logo\nusemtl logo\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // A row holds columns + 1 vertices. With 40 columns, the cell at r = 1, c = 0 has a =
            // 42, b = 43, d = 83 and e = 84.
            const int a = 1 + r * (columns + 1) + c;
            const int b = a + 1;
            const int d = a + columns + 1;
            const int e = d + 1;
            obj << "f " << a << ' ' << b << ' ' << e << '\n'
                << "f " << a << ' ' << e << ' ' << d << '\n';
        }
    }
    return obj.str();
}

// A flat star of the given number of points.
std::string FlakeObj(int points) {
    std::ostringstream obj;
    Vertex(obj, 0, 0, 0);
    // Even steps are tips at radius 1 and odd steps are notches at 0.4. Six points give 12 rim
    // vertices, 30 degrees apart.
    for (int p = 0; p < 2 * points; ++p) {
        const double a = std::numbers::pi * p / points;
        const double r = p % 2 == 0 ? 1.0 : 0.4;
        Vertex(obj, std::sin(a) * r, std::cos(a) * r, 0);
    }
    obj << "g flake\nusemtl flake\n";
    for (int p = 0; p < 2 * points; ++p) {
        // A fan around the centre, which is vertex 1, so the rim starts at 2. The modulo closes
        // it: for six points the last triangle is 1, 13, 2.
        obj << "f 1 " << 2 + p << ' ' << 2 + (p + 1) % (2 * points) << '\n';
    }
    return obj.str();
}

// Builds the text of a material file. The blend modes are written even when blending is off, and
// they describe additive blending weighted by the source alpha.
std::string MaterialIni(const std::string& name, bool lighting, bool blend, bool zwrite) {
    std::ostringstream ini;
    ini << "[FileType]\nid=material\nversion=1.0\n[name]\nname=" << name
        << "\n[lighting]\nenabled=" << (lighting ? "true" : "false")
        << "\n[blend]\nenabled=" << (blend ? "true" : "false")
        << "\nmodesrc=GL_SRC_ALPHA\nmodedst=GL_ONE\n[zwrite]\nenabled="
        << (zwrite ? "true" : "false") << "\n[color]\nr=1\ng=1\nb=1\na=0.8\n";
    return ini.str();
}

// Writes the generated disc's description, meshes and materials into an archive; false when
// libzip fails.
bool WriteGeneratedArchive(const std::filesystem::path& path, int tracks) {
    // The names in the description must match the member names below it. libzip does not copy the
    // texts, so this array has to live until zip_close has read them.
    const std::pair<std::string, std::string> members[] = {
        {"musicdisc.xml",
         "<?xml version=\"1.0\"?>\n<musicdisc title=\"generated\">\n"
         "<materiallist><m id=\"sphere.mat\"/><m id=\"logo.mat\"/><m id=\"flake.mat\"/>"
         "</materiallist>\n"
         "<meshlist><m id=\"kugeln.obj\"/><m id=\"lumvale.obj\"/><m id=\"flockeA.obj\"/>"
         "<m id=\"flockeB.obj\"/></meshlist>\n</musicdisc>\n"},
        {"sphere.mat", MaterialIni("sphere", true, false, true)},
        {"logo.mat", MaterialIni("logo", true, false, true)},
        {"flake.mat", MaterialIni("flake", false, true, false)},
        {"kugeln.obj", SpheresObj(tracks)},
        {"lumvale.obj", LogoObj(40, 40)},
        {"flockeA.obj", FlakeObj(6)},
        {"flockeB.obj", FlakeObj(5)},
    };
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        return false;
    }
    for (const auto& [name, text] : members) {
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        // A successful zip_file_add takes over the source. After a failure it still belongs to the
        // caller and is freed here, where a null source is accepted, and the archive is dropped
        // without being written.
        if (source == nullptr ||
            zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // The members are read, compressed and written only now, so a full disk, for example, shows up
    // here and not in the loop.
    return zip_close(archive) == 0;
}

// Loads the sample disc as start-up does, else a generated one.
bool LoadScene(TDisc& disc, std::string& source, const std::filesystem::path& archive) {
    // Stays empty when a real archive is used. The test after loading relies on this, so only the
    // temporary file is ever deleted.
    std::filesystem::path generated;
    if (std::filesystem::is_regular_file(archive)) {
        disc.Resource.AddSource(archive.string());
        source = archive.string();
    } else {
        generated = std::filesystem::temp_directory_path() /
                    ("musicdisc-frame-bench-" + std::to_string(getpid()) + ".zip");
        if (!WriteGeneratedArchive(generated, 5)) {
            return false;
        }
        disc.Resource.AddSource(generated.string());
        source = "generated scene";
    }
    // The temporary archive is removed between Load and Prepare, so Prepare must not depend on
    // opening it again.
    disc.Load();
    if (!generated.empty()) {
        std::filesystem::remove(generated);
    }
    disc.Prepare();
    return true;
}

std::int64_t TriangleCount(const TScene& scene) {
    std::int64_t triangles = 0;
    for (std::int32_t m = 0; m < scene.MeshCount; ++m) {
        for (const TWaveFrontObj& group : scene.Meshes[m]->Groups) {
            // InterleavedCount is taken as a number of vertices, three to a triangle.
            triangles += group.InterleavedCount / 3;
        }
    }
    return triangles;
}

// Sorts its own copy, so the caller's frame order is kept. With 400 values, fraction 0.5 picks
// index 200, and fraction 1 is held to the last index. The list must not be empty, because size()
// - 1 is unsigned and would wrap.
double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(fraction * double(values.size())));
    return values[index];
}

// Processor time of the whole process (all its threads), in milliseconds.
double ProcessorMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Looks up an OpenGL function in whichever context is current and returns null when there is none,
// so it is useful only after makeCurrent.
void* Resolve(const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const std::filesystem::path archive =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::path(MUSICDISC_BINARY_DIR) / "musicdisc.zip";
    // atoi gives 0 for text that is not a number, and the lower limit turns that into 10. This
    // also keeps the frame counts passed to run above zero, as its division needs.
    const int frames = argc > 2 ? std::max(10, std::atoi(argv[2])) : 400;

    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    // Without this, swapBuffers could wait for the display's refresh, and the times would show the
    // monitor's rate and not the cost of a frame.
    format.setSwapInterval(0);
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.setFormat(format);
    window.resize(PanelWidth, PanelHeight);
    window.show();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&window)) {
        std::fprintf(stderr, "frame: no OpenGL context\n");
        return 1;
    }
    // Resolve asks the current context, so this follows makeCurrent. It comes before the textures
    // and meshes are made.
    SetProcResolver(&Resolve);

    TCamera camera;
    TGlowTextures glowTextures;
    for (auto& texture : glowTextures) {
        texture = std::make_unique<TTexture>(64, 64);
    }
    TSnow snow;
    // Seeding before filling gives the same flakes in every run, so results can be compared.
    snow.Seed(2004);
    snow.Fill();
    auto disc = std::make_unique<TDisc>();
    std::string source;
    if (!LoadScene(*disc, source, archive)) {
        std::fprintf(stderr, "frame: could not make the generated scene\n");
        return 1;
    }
    // Set after the disc is loaded, so the loading time does not lie between this tick and the
    // first DrawSnow.
    snow.LastSnowTick = TickCount();

    // The mouse rests right of the dead zone near the top of the view: the camera orbits and
    // casts its ray every frame, over the scene.
    TOrbit orbit;
    orbit.MouseMove(PanelWidth / 2 + 120, 10, PanelWidth);

    const auto drawSnow = [&] {
        snow.DrawSnow(camera, disc->FlakeMeshA, disc->FlakeMeshB, TickCount());
    };
    // One complete frame: the orbit moves the camera, Apply puts that camera into effect, and
    // RenderFrame draws the scene and calls drawSnow for the flakes. The camera has to be updated
    // before anything is drawn with it.
    const auto frame = [&] {
        orbit.UpdateCamera(camera, disc->SphereMesh, PanelWidth, PanelHeight, TickCount());
        camera.Apply();
        if (disc->LogoMesh != nullptr) {
            // The expression comes to 0.7 + 0.3 = 1, so the logo is drawn at its full height.
            disc->LogoMesh->Scale.y = static_cast<float>(100 * 0.7 / 100 + 0.3);
        }
        RenderFrame(&disc->Scene, glowTextures, PanelWidth, PanelHeight, drawSnow);
        // OpenGL calls may only queue work. Waiting here for its completion puts the rendering
        // itself inside the measured time of the frame.
        glFinish();
        context.swapBuffers(&window);
    };
    // Wall-clock milliseconds of each frame, and the processor time of the run per frame.
    struct TRun {
        std::vector<double> Times;
        double ProcessorPerFrame = 0;
    };
    const auto run = [&](int count) {
        // Twenty untimed frames let first-use costs pass before measuring. They run again at the
        // start of each phase.
        for (int i = 0; i < 20; ++i) {
            frame();
            application.processEvents();
        }
        TRun result;
        // Reserving up front avoids reallocations inside the measured loop.
        result.Times.reserve(static_cast<std::size_t>(count));
        const double processorStart = ProcessorMs();
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            frame();
            const auto end = std::chrono::steady_clock::now();
            result.Times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            // Event handling lies outside the wall-clock time of a frame. Its processor time does
            // count, because ProcessorMs spans the whole loop.
            application.processEvents();
        }
        result.ProcessorPerFrame = (ProcessorMs() - processorStart) / count;
        return result;
    };

    const TRun orbiting = run(frames);
    // Then the camera holds close to the first sphere, as while the mouse rests on it.
    TRun zoomed;
    if (disc->SphereMesh != nullptr && disc->SphereMesh->GroupCount > 0) {
        // Puts the orbit into the state of a picked sphere, with the zoom at its first step. The
        // untimed frames in run take the first steps of the approach. On a disc without spheres
        // this is skipped, and zoomed.Times stays empty.
        orbit.PickedName = disc->SphereMesh->Groups[0].Name;
        orbit.Zooming = true;
        orbit.ZoomFrame = 0;
        zoomed = run(frames / 2);
    }

    // glGetString needs a current context, so the report is printed before doneCurrent.
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("disc: %s (%d meshes, %lld triangles, %d flakes)\n", source.c_str(),
                disc->Scene.MeshCount, static_cast<long long>(TriangleCount(disc->Scene)),
                snow.FlakeCount);
    std::printf("frames: %d orbiting at %d x %d\n", frames, PanelWidth, PanelHeight);
    std::printf("median: %.3f ms\n", Percentile(orbiting.Times, 0.5));
    std::printf("p95: %.3f ms\n", Percentile(orbiting.Times, 0.95));
    // Processor time is less sensitive to other processes than the wall-clock figures.
    std::printf("processor time per frame (all threads): %.3f ms\n", orbiting.ProcessorPerFrame);
    // An empty list means the zoom phase did not run, and Percentile cannot take an empty list.
    if (!zoomed.Times.empty()) {
        std::printf("zoomed on a sphere, %zu frames\n", zoomed.Times.size());
        std::printf("zoomed median: %.3f ms\n", Percentile(zoomed.Times, 0.5));
        std::printf("zoomed p95: %.3f ms\n", Percentile(zoomed.Times, 0.95));
        std::printf("zoomed processor time per frame (all threads): %.3f ms\n",
                    zoomed.ProcessorPerFrame);
    }
    context.doneCurrent();
    return 0;
}
