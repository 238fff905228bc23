// What the running player costs per frame: the real main window on the empty scene, on the
// sample disc, on a generated heavy disc and on a generated disc of a third-party disc's size,
// next to a reference loop in the same kind of window that only clears, sleeps 20 ms and swaps.
// Each case runs in a process of its own (this program started again with --one), warms up, then
// counts frames for a few seconds.
//   playing [--seconds S] [--archive PATH]      all cases and the ratios
//   playing --one reference|none|PATH [--seconds S]  one case, one line of figures
// Per case it prints frames a second, the median and 95th percentile of the work per frame
// (the paint handler and the swap, without the frame's 20 ms sleep; of it, the median of the
// panel's finish and swap after the handler) and the process's processor
// time as a share of one core; last "ratio: <sample disc fps / reference fps>".
//
// Index:
//   Measuring              the figures of a case, the frame meter
//   The reference window
//   One case               run in a process of its own
//   The generated discs
//   All cases              the child processes and the table of ratios
#include "Bitmap.h"
#include "DiscMeshes.h"
#include "GLPanel.h"
#include "HeapSettings.h"
#include "MainWindow.h"
#include "RendererThreads.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <GL/gl.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

// One case's results. The child prints them as text and the parent reads them back, so a new field
// also needs a place in PrintFigures and in the sscanf of RunChild. All zeros means that no frame
// was recorded.
struct TFigures {
    double FramesPerSecond = 0;
    double WorkMedianMs = 0;
    double WorkP95Ms = 0;
    // Processor seconds divided by wall seconds, so 0.25 is a quarter of one core; several busy
    // threads together can push it above 1.
    double CpuShare = 0;
    std::size_t Frames = 0;
    double FinishSwapMedianMs = 0; // the part of the work after the paint handler
};

// Adds user and system time of the whole process, all threads included. Only the difference
// between two calls is meaningful here, which is how Run uses it.
double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// --- Measuring -------------------------------------------------------------------------------

// Times the frames of one panel. Paint start comes from the wrapped paint handler, its end from
// the swap; the throttle callback says how long the frame slept.
class TFrameMeter {
public:
    // Takes over the panel's OnPaint and OnSwapped. OnPaint must already be set, because the
    // wrapper calls the handler found here. Both new handlers capture this, so the meter has to
    // stay at its address and alive while the panel paints.
    TFrameMeter(TGLPanel& panel, std::function<Clock::duration()> throttle)
        : Throttle(std::move(throttle)) {
        // The original handler is saved before the next statement replaces it; the other way round
        // the wrapper would call itself without end.
        Paint = panel.OnPaint;
        panel.OnPaint = [this] {
            PaintStart = Clock::now();
            Paint();
            PaintEnd = Clock::now();
        };
        panel.OnSwapped = [this] {
            const Clock::time_point end = Clock::now();
            // Frames drawn during the warm-up run through the same handlers but leave no samples.
            if (Recording) {
                // The sleep happens inside the paint handler, so it is taken off the span from
                // paint start to swap end. With a start at 0 ms, a swap ending at 21.5 ms and a
                // measured sleep of 20.1 ms, the sample is 1.4 ms.
                Work.push_back(
                    std::chrono::duration<double, std::milli>(end - PaintStart - Throttle())
                        .count());
                // No throttle is subtracted here, as the sleep is already over when PaintEnd is
                // taken.
                FinishSwap.push_back(
                    std::chrono::duration<double, std::milli>(end - PaintEnd).count());
            }
        };
    }

    // Pumps the event loop by hand in two phases, first unrecorded and then recorded, while the
    // panel's handlers fill the sample vectors. Sorting happens only after recording has stopped.
    // Meant for one call per meter, since the vectors are not cleared.
    TFigures Run(double warmUpSeconds, double seconds) {
        QElapsedTimer clock;
        clock.start();
        // Counts in whole milliseconds: a warm-up of 1.5 s runs until 1500 have elapsed.
        while (clock.elapsed() < static_cast<qint64>(warmUpSeconds * 1000)) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        Recording = true;
        const double cpuStart = ProcessorSeconds();
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(seconds));
        // The end is checked only between calls of processEvents, so the phase can overrun by the
        // last batch of events.
        while (Clock::now() < end) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        Recording = false;
        // The rates are divided by the time that really passed and not by the requested seconds,
        // which takes the overrun into account.
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = ProcessorSeconds() - cpuStart;
        TFigures figures;
        figures.Frames = Work.size();
        // Returning early keeps the index arithmetic below off empty vectors; Frames is 0 and
        // RunOne turns that into a failure.
        if (Work.empty()) {
            return figures;
        }
        std::sort(Work.begin(), Work.end());
        figures.FramesPerSecond = double(Work.size()) / wall;
        // Takes the upper middle element when the count is even: of 4 samples, index 2, the third
        // smallest.
        figures.WorkMedianMs = Work[Work.size() / 2];
        // With 250 samples the index is 250 * 95 / 100 = 237, so 12 samples lie above it in the
        // sorted order.
        figures.WorkP95Ms = Work[std::min(Work.size() - 1, Work.size() * 95 / 100)];
        figures.CpuShare = cpu / wall;
        std::sort(FinishSwap.begin(), FinishSwap.end());
        // FinishSwap gets one entry for each entry of Work, so it cannot be empty at this point.
        figures.FinishSwapMedianMs = FinishSwap[FinishSwap.size() / 2];
        return figures;
    }

private:
    // Asked once per recorded frame, after the swap, so it must return the sleep of the frame just
    // shown.
    std::function<Clock::duration()> Throttle;
    TGLPanel::TDisplayMethod Paint;
    Clock::time_point PaintStart;
    Clock::time_point PaintEnd;
    std::vector<double> Work;
    std::vector<double> FinishSwap;
    bool Recording = false;
};

// --- The reference window --------------------------------------------------------------------

// The reference: a window of the player's layout whose view only clears, sleeps and swaps.
class TReferenceWindow : public QWidget {
public:
    TReferenceWindow() {
        // The view takes the upper 330 of the 396 pixels, which leaves a strip of 66 below it.
        setFixedSize(396, 396);
        View = new TGLPanel();
        View->WantBitsColor = 32;
        View->WantBitsDepth = 32;
        View->WantBitsStencil = 8;
        // The container takes ownership of the view, so the raw pointer View needs no delete and
        // stays valid as long as this window does.
        QWidget* container = QWidget::createWindowContainer(View, this);
        container->setGeometry(0, 0, 396, 330);
        View->resize(396, 330);
        View->OnPaint = [this] {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            const Clock::time_point sleepStart = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The sleep is measured and not assumed to be 20 ms, because sleep_for may last longer
            // and the excess would otherwise count as work.
            LastThrottle = Clock::now() - sleepStart;
            // Each paint requests the next one, which keeps the loop going once RunOne has asked
            // for the first frame. The sleep alone caps it at 50 frames a second.
            View->Invalidate();
        };
    }
    TGLPanel* View = nullptr;
    Clock::duration LastThrottle{};
};

// --- One case --------------------------------------------------------------------------------

void PrintFigures(const TFigures& f) {
    std::printf("figures %.3f %.3f %.3f %.3f %zu %.3f\n", f.FramesPerSecond, f.WorkMedianMs,
                f.WorkP95Ms, f.CpuShare, f.Frames, f.FinishSwapMedianMs);
}

int RunOne(int argc, char** argv, const std::string& which, double seconds) {
    InitImageLibrary();
    // As the player sets it up: both the player and the reference window run with it.
    KeepFreedMemoryForTheFrames();
    ChooseRasterizerThreads();
    QApplication application(argc, argv);
    TFigures figures;
    if (which == "reference") {
        TReferenceWindow window;
        window.move(0, 0);
        window.show();
        window.View->Invalidate();
        TFrameMeter meter(*window.View, [&] { return window.LastThrottle; });
        figures = meter.Run(1.5, seconds);
    } else {
        const std::string archive = which == "none" ? "/nonexistent/empty-scene.zip" : which;
        TMainWindow form(archive);
        if (form.StartFailed) {
            std::cerr << "start-up failed\n";
            return 1;
        }
        form.move(0, 0);
        form.show();
        TFrameMeter meter(*form.View, [&] { return form.LastThrottle; });
        figures = meter.Run(1.5, seconds);
        form.close();
    }
    if (figures.Frames < 2) {
        std::cerr << "no frames\n";
        return 1;
    }
    PrintFigures(figures);
    return 0;
}

// --- The generated discs ---------------------------------------------------------------------

// The heavy disc: the sample disc's tracks, pictures and materials with denser meshes: eight
// finely divided spheres, a logo on a stage of many rings and spokes, and flakes of twice the
// sample's triangles.
std::map<std::string, std::string> HeavyMeshes() {
    TDiscMeshPlan plan;
    plan.Spheres = 8;
    plan.SpheresComment = "eight fine spheres";
    for (TSphereLook& look : plan.SphereLooks) {
        look = {look.Material, 24, 32, 2, 1};
    }
    plan.LogoComment = "the logo on a fine stage";
    plan.StageRings = 12;
    plan.StageSpokes = 96;
    plan.FlakeA = {"a star of 48 points", "flake_cold", 2.4, 48};
    plan.FlakeB = {"a star of 16 points", "flake_warm", 1.8, 16};
    const TDiscMeshes meshes = BuildDiscMeshes(plan);
    std::printf("heavy disc: spheres %d, logo %d, flakes %d and %d triangles\n",
                meshes.Spheres.TriangleCount(), meshes.Logo.TriangleCount(),
                meshes.FlakeA.TriangleCount(), meshes.FlakeB.TriangleCount());
    return {{"kugeln.obj", meshes.Spheres.Text()},
            {"lumvale.obj", meshes.Logo.Text()},
            {"flockeA.obj", meshes.FlakeA.Text()},
            {"flockeB.obj", meshes.FlakeB.Text()}};
}

// A disc of the size that third-party discs have: six spheres, a logo of about 1,100
// triangles and flakes of 42 and 12 triangles, with the sample disc's materials.
std::map<std::string, std::string> ThirdPartyMeshes() {
    const char* materials[] = {"candy", "wreath", "frost", "ruby", "glass"};
    TObjBuilder spheres("six spheres");
    for (int i = 0; i < 6; ++i) {
        const double a = 2 * std::numbers::pi * i / 6;
        spheres.Group("kugel" + std::to_string(i + 1), materials[i % 5]);
        AddSphere(spheres, {30 * std::sin(a), 35, 30 * std::cos(a)}, 7.5, 12, 18, 2, 1);
    }
    TObjBuilder flakeA("a star of 14 points");
    flakeA.Group("flake", "flake_cold");
    AddStarFlake(flakeA, 2.4, 14);
    TObjBuilder flakeB("a star of 4 points");
    flakeB.Group("flake", "flake_warm");
    AddStarFlake(flakeB, 1.8, 4);
    TObjBuilder logo("the logo on a plain stage");
    logo.Group("letters", "logo");
    AddBlockText(logo, "LUMVALE", 1.3, 3.0);
    logo.Group("stage", "stage");
    AddStageDisc(logo, 46, 4, 24);
    std::printf("third-party-sized disc: spheres %d, logo %d, flakes %d and %d triangles\n",
                spheres.TriangleCount(), logo.TriangleCount(), flakeA.TriangleCount(),
                flakeB.TriangleCount());
    return {{"kugeln.obj", spheres.Text()},
            {"lumvale.obj", logo.Text()},
            {"flockeA.obj", flakeA.Text()},
            {"flockeB.obj", flakeB.Text()}};
}

// Writes the sample disc to target with the given meshes in place of its own.
bool WriteDiscWith(const std::string& sample, const std::string& target,
                   const std::map<std::string, std::string>& meshes) {
    int error = 0;
    zip_t* in = zip_open(sample.c_str(), ZIP_RDONLY, &error);
    if (in == nullptr) {
        return false;
    }
    zip_t* out = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (out == nullptr) {
        zip_discard(in);
        return false;
    }
    std::vector<std::unique_ptr<std::string>> kept;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(in, 0);
    for (zip_int64_t i = 0; i < count && ok; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(in, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
            ok = false;
            break;
        }
        const std::string name = stat.name;
        auto data = std::make_unique<std::string>();
        if (const auto mesh = meshes.find(name); mesh != meshes.end()) {
            *data = mesh->second;
        } else {
            data->resize(stat.size);
            zip_file_t* file = zip_fopen_index(in, static_cast<zip_uint64_t>(i), 0);
            ok = file != nullptr &&
                 zip_fread(file, data->data(), stat.size) == static_cast<zip_int64_t>(stat.size);
            if (file != nullptr) {
                zip_fclose(file);
            }
        }
        zip_source_t* source = zip_source_buffer(out, data->data(), data->size(), 0);
        ok = ok && source != nullptr &&
             zip_file_add(out, name.c_str(), source, ZIP_FL_OVERWRITE) >= 0;
        kept.push_back(std::move(data));
    }
    ok = ok && zip_close(out) == 0;
    if (!ok) {
        zip_discard(out);
    }
    zip_discard(in);
    return ok;
}

// --- All cases -------------------------------------------------------------------------------

std::optional<TFigures> RunChild(const std::string& self, const std::string& which,
                                 double seconds) {
    // The quotes keep a path with spaces as one argument for the shell that popen starts.
    const std::string command =
        "'" + self + "' --one '" + which + "' --seconds " + std::to_string(seconds);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::optional<TFigures> result;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        TFigures f;
        // Only a line that yields all six values counts; if there are several, the last one wins.
        if (std::sscanf(line, "figures %lf %lf %lf %lf %zu %lf", &f.FramesPerSecond,
                        &f.WorkMedianMs, &f.WorkP95Ms, &f.CpuShare, &f.Frames,
                        &f.FinishSwapMedianMs) == 6) {
            result = f;
        }
    }
    // The status is checked even when figures were read, so a child that printed them and then
    // crashed still counts as failed.
    if (pclose(pipe) != 0) {
        return std::nullopt;
    }
    return result;
}

void PrintRow(const char* name, const TFigures& f) {
    std::printf("%-10s %8.1f %10.2f %10.2f %12.2f %8.0f %%   (%zu frames)\n", name,
                f.FramesPerSecond, f.WorkMedianMs, f.WorkP95Ms, f.FinishSwapMedianMs,
                f.CpuShare * 100, f.Frames);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    std::string one;
    std::string sample = MUSICDISC_BINARY_DIR "/musicdisc.zip";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--one" && i + 1 < argc) {
            one = argv[++i];
        } else if (arg == "--archive" && i + 1 < argc) {
            sample = argv[++i];
        } else {
            std::cerr << "usage: playing [--seconds S] [--archive PATH] | --one "
                         "reference|none|PATH [--seconds S]\n";
            return 2;
        }
    }
    if (!one.empty()) {
        int qtArgc = 1;
        return RunOne(qtArgc, argv, one, seconds);
    }

    const auto temporary = [](const std::string& name) {
        return std::filesystem::temp_directory_path() /
               ("musicdisc-" + name + "-" + std::to_string(getpid()) + ".zip");
    };
    const std::filesystem::path heavy = temporary("heavy");
    const std::filesystem::path thirdParty = temporary("third-party");
    if (!WriteDiscWith(sample, heavy.string(), HeavyMeshes()) ||
        !WriteDiscWith(sample, thirdParty.string(), ThirdPartyMeshes())) {
        std::cerr << "could not write the generated discs from " << sample << '\n';
        std::filesystem::remove(heavy);
        std::filesystem::remove(thirdParty);
        return 1;
    }
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    struct TCase {
        const char* Name;
        std::string Which;
        TFigures Figures;
    };
    std::vector<TCase> cases = {{"reference", "reference", {}},
                                {"empty", "none", {}},
                                {"sample", sample, {}},
                                {"heavy", heavy.string(), {}},
                                {"3rd-party", thirdParty.string(), {}}};
    bool ok = true;
    for (TCase& c : cases) {
        const std::optional<TFigures> figures = RunChild(self, c.Which, seconds);
        if (!figures) {
            std::cerr << c.Name << ": the run failed\n";
            ok = false;
            continue;
        }
        c.Figures = *figures;
    }
    std::filesystem::remove(heavy);
    std::filesystem::remove(thirdParty);
    if (!ok) {
        return 1;
    }
    std::printf("%-10s %8s %10s %10s %12s %10s\n", "disc", "frames/s", "work med", "work p95",
                "finish+swap", "processor");
    for (const TCase& c : cases) {
        PrintRow(c.Name, c.Figures);
    }
    const TFigures& reference = cases[0].Figures;
    std::printf("empty / reference frames a second: %.2f (target >= 0.9)\n",
                cases[1].Figures.FramesPerSecond / reference.FramesPerSecond);
    std::printf("heavy / sample work per frame: %.2f (target <= 1.5)\n",
                cases[3].Figures.WorkMedianMs / cases[2].Figures.WorkMedianMs);
    std::printf("third-party-sized / reference frames a second: %.2f\n",
                cases[4].Figures.FramesPerSecond / reference.FramesPerSecond);
    std::printf("ratio: %.2f\n", cases[2].Figures.FramesPerSecond / reference.FramesPerSecond);
    return 0;
}
