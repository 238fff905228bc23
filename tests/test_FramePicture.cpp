// The picture of the view stays what it was: a frame of a disc with lit, textured, flat-shaded,
// blended and colour-keyed materials, the logo on its stage and both flake meshes, drawn by the
// real main window with a fixed snow seed and a fixed clock, equals the stored picture within
// the renderer's own spread (below). Set MUSICDISC_UPDATE_PICTURES to write the stored picture anew
// from this build.
#include "AppSupport.h"
#include "DiscImage.h"
#include "DiscMeshes.h"
#include "GLPanel.h"
#include "PlayerProcess.h"
#include "WaylandSession.h"
#include "WindowFixture.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using appsupport::ProcessUntil;
using playerprocess::Patience;
using playerprocess::PollPause;

namespace {

const char* const StoredPicture = MUSICDISC_SOURCE_DIR "/tests/data/frame_picture.png";

std::string Material(const std::string& name, const std::string& body) {
    return "[FileType]\nid=material\nversion=1.0\n[name]\nname=" + name + "\n" + body;
}

// A 32 x 32 BMP of diagonal stripes, magenta in every fourth one for the colour key.
std::string StripesBmp() {
    const TRgba bands[4] = {{220, 60, 40}, {230, 230, 230}, {40, 160, 30}, {255, 0, 255}};
    TPicture picture(32, 32);
    for (int y = 0; y < 32; ++y) { // from the bottom row up
        for (int x = 0; x < 32; ++x) {
            picture.At(x, 31 - y) = bands[((x + y) / 4) % 4];
        }
    }
    return EncodeBmp24(picture);
}

std::vector<testsupport::ZipMember> PictureDisc() {
    const std::string lit = "[lighting]\nenabled=true\n[ambient]\nr=0.3\ng=0.3\nb=0.3\na=1\n"
                            "[diffuse]\nr=0.9\ng=0.8\nb=0.7\na=1\n[specular]\nr=1\ng=1\nb=1\na=1\n"
                            "[shininess]\nv=40\n";
    TDiscMeshPlan plan;
    plan.Spheres = 3;
    plan.SpheresComment = "three spheres";
    plan.SphereLooks = {{"striped"}, {"flat"}, {"glass"}};
    plan.SphereBob = 0;
    plan.LogoComment = "a logo on a stage";
    plan.FlakeA = {"six arms", "flake", 2.4, 0};
    plan.FlakeB = {"a star", "flake", 1.8, 8};
    const TDiscMeshes meshes = BuildDiscMeshes(plan);

    using discfixture::Description;
    const std::string description = Description(
        "Picture", {{"songlist", {}, {}},
                    {"imagelist", {"stripes.bmp", "flake.bmp"}, {}},
                    {"materiallist",
                     {"striped.ini", "flat.ini", "glass.ini", "logo.ini", "stage.ini", "flake.ini"},
                     {}},
                    {"meshlist", {"flockeA.obj", "flockeB.obj", "lumvale.obj", "kugeln.obj"}, {}}});
    return {
        {"musicdisc.xml", description},
        {"stripes.bmp", StripesBmp()},
        {"flake.bmp", discfixture::BmpBytes(8, 8)},
        {"bottom.bmp", discfixture::BmpBytes(396, 66)},
        {"striped.ini", Material("striped", lit + "[texture]\nfile=stripes.bmp\nrepeat=true\n")},
        {"flat.ini", Material("flat", lit + "[shademodel]\nmode=flat\n")},
        {"glass.ini",
         Material("glass", lit + "[blend]\nenabled=true\nmodesrc=GL_ONE\nmodedst=GL_ONE_MINUS_SRC_"
                                 "COLOR\n[texture]\nfile=stripes.bmp\n")},
        {"logo.ini", Material("logo", lit)},
        {"stage.ini", Material("stage", "[lighting]\nenabled=false\n[color]\nr=0.4\ng=0.5\nb=0.9\n"
                                        "a=1\n[polygonmode]\nfront=GL_LINE\nback=GL_LINE\n")},
        {"flake.ini", Material("flake", "[lighting]\nenabled=false\n[blend]\nenabled=true\n"
                                        "modesrc=GL_ONE\nmodedst=GL_ONE\n[zwrite]\nenabled=false\n"
                                        "[texture]\nfile=flake.bmp\nrepeat=false\n")},
        {"flockeA.obj", meshes.FlakeA.Text()},
        {"flockeB.obj", meshes.FlakeB.Text()},
        {"lumvale.obj", meshes.Logo.Text()},
        {"kugeln.obj", meshes.Spheres.Text()},
    };
}

// Set in a run of this test as a client of a Wayland compositor (below): the captured frame is
// written to this file and stays on screen until the file is removed.
const char* const HoldVariable = "MUSICDISC_PICTURE_HOLD";

using FramePicture = windowkit::TWindowTest;

// Draws a picture read back from the framebuffer where it was read, pixel for pixel.
void DrawPixels(const QImage& rgba) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, rgba.width(), rgba.height());
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRasterPos2f(-1, -1);
    glPixelZoom(1, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDrawPixels(rgba.width(), rgba.height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba.constBits());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}

// Draws the fixed frame and compares it with the stored picture; the glow passes go to a
// framebuffer object of their own, or to the back buffer as on a context without one. The
// renderer takes what offer names of the context, all of it without. Runs inside a window test,
// whose folder holds the disc.
void ExpectTheStoredPicture(bool offscreenGlow, std::optional<TGLOffer> offer = std::nullopt) {
    TMainWindow::Offer = offer;
    TMainWindow form(windowkit::Archive("picture.zip", PictureDisc()));
    TMainWindow::Offer.reset();
    ASSERT_FALSE(form.StartFailed);
    ASSERT_NE(form.ViewRenderer(), nullptr);
    // The stored picture adds the glow's four layers one by one, rounding each; summed in one
    // pass they round once, and a pixel may differ by up to 2 levels a channel there.
    const int summing = form.ViewRenderer()->SumsGlowInOnePass() ? 2 : 0;
    form.GlowTargetWanted = offscreenGlow;
    // Each frame reads the clock twice and the clock moves 20 ms a frame.
    std::uint32_t now = 100000;
    form.Clock = [&now] { return now; };
    form.Snow.Seed(2004);
    form.Snow.Fill();
    form.Snow.LastSnowTick = now;

    constexpr std::uint64_t PictureFrame = 8;
    const char* const hold = std::getenv(HoldVariable);
    QImage read; // the frame as the framebuffer holds it, bottom row first
    QImage picture;
    const auto paint = form.View->OnPaint;
    form.View->OnPaint = [&] {
        if (!read.isNull()) {
            // Held on screen: the captured frame again, with no further frame asked for.
            DrawPixels(read);
            return;
        }
        now += 10;
        paint();
        if (form.FrameCount == PictureFrame) {
            const QSize size = form.View->PixelSize();
            read = QImage(size, QImage::Format_RGBA8888);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, read.bits());
            picture = read.mirrored().convertToFormat(QImage::Format_RGB32);
            if (hold == nullptr) {
                read = QImage();
            }
        }
    };
    // Away from the pointer, which must not steer the orbit.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCursor::setPos(screen.right() - 5, screen.top() + 5);
    windowkit::MoveTo(form, windowkit::TPlace::BottomLeft);
    form.show();
    ASSERT_TRUE(ProcessUntil([&] { return !picture.isNull(); }));
    if (hold != nullptr) {
        const QString file = QString::fromLocal8Bit(hold);
        ASSERT_TRUE(picture.save(file + ".part", "PNG"));
        ASSERT_TRUE(QFile::rename(file + ".part", file));
        ProcessUntil([&] { return !QFile::exists(QString::fromLocal8Bit(hold)); }, 60000ms);
    }
    form.View->OnPaint = paint;
    form.close();

    if (std::getenv("MUSICDISC_UPDATE_PICTURES") != nullptr && summing == 0) {
        ASSERT_TRUE(picture.save(StoredPicture));
        GTEST_SKIP() << "wrote " << StoredPicture;
    }
    const QImage stored = QImage(StoredPicture).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(stored.isNull()) << StoredPicture;
    ASSERT_EQ(stored.size(), picture.size());
    // Mesa's software renderer draws this frame in one of two ways from run to run, with the same
    // calls and data: one flake differs in about a hundred pixels by up to 14 levels. Any other
    // change of what is drawn, a pass, a state or a draw out of place, moves far more. Only
    // differences beyond the summing allowance count.
    int differing = 0;
    int largest = 0;
    int summed = 0; // pixels within the allowance, not equal
    for (int y = 0; y < stored.height(); ++y) {
        for (int x = 0; x < stored.width(); ++x) {
            const QRgb a = stored.pixel(x, y);
            const QRgb b = picture.pixel(x, y);
            const int difference =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
            differing += difference > summing ? 1 : 0;
            summed += difference > 0 && difference <= summing ? 1 : 0;
            largest = std::max(largest, difference);
        }
    }
    const char* const actual =
        offscreenGlow ? "frame_picture.actual.png" : "frame_picture.back_buffer.actual.png";
    if (differing > 0) {
        picture.save(actual);
    }
    std::printf("%d pixels differ from the stored picture by more than %d levels, %d by up to %d; "
                "the largest difference is %d levels\n",
                differing, summing, summed, summing, largest);
    const int area = stored.width() * stored.height();
    EXPECT_LE(differing, area / 500) << "this build's picture is in " << actual;
    EXPECT_LE(largest, 16) << "this build's picture is in " << actual;
    // The frame shows something: the scene is not blank.
    int lit = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            lit += qGray(picture.pixel(x, y)) > 40 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, picture.width() * picture.height() / 20);
}

} // namespace

TEST_F(FramePicture, AFixedFrameDrawsAsTheStoredPicture) {
    ExpectTheStoredPicture(true);
}

// Where the context has no framebuffer objects the passes are drawn in the back buffer and
// copied from there: the same picture.
TEST_F(FramePicture, WithoutFramebufferObjectsTheFrameIsTheSame) {
    ExpectTheStoredPicture(false);
}

// A context of OpenGL 1.1 and its vertex array, locked array and buffer object extensions draws
// through the paths it has (no framebuffer objects, the glow layers one by one): the stored
// picture, without the summing allowance. Texture compression stays, as the stored picture's
// textures were made with it (without, the renderer stores them uncompressed, another picture).
TEST_F(FramePicture, AnOpenGL11ContextDrawsTheSamePicture) {
    TGLOffer offer = TGLOffer::OpenGL11();
    offer.Extensions += " GL_ARB_texture_compression";
    ExpectTheStoredPicture(false, offer);
}

// Through a Wayland compositor the window shows that frame pixel for pixel: this test runs the
// one above as a client of a headless weston and sway, which holds the frame on screen, and finds
// the frame in the compositor's screenshot. The client compares its frame with the stored
// picture as above.
class FramePictureOnWayland : public testing::TestWithParam<waylandsession::TCompositor> {};

TEST_P(FramePictureOnWayland, TheCompositorShowsTheFrameAsDrawn) {
    using namespace waylandsession;
    std::unique_ptr<TSession> session;
    try {
        session = std::make_unique<TSession>(GetParam(), 1);
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    session->MovePointer(0, 0); // off the window, where it cannot steer the orbit
    testsupport::TempDir dir;
    const QString held = QString::fromStdString((dir / "held.png").string());
    QProcessEnvironment environment = session->ClientEnvironment();
    environment.insert(HoldVariable, held);
    QProcess client;
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                 {"--gtest_filter=FramePicture.AFixedFrameDrawsAsTheStoredPicture"});
    const auto output = [&] {
        client.waitForFinished(100);
        return client.readAll().toStdString() + "\ncompositor:\n" + session->Log();
    };
    ASSERT_TRUE(ProcessUntil(
        [&] {
            client.waitForReadyRead(20);
            return QFile::exists(held) || client.state() == QProcess::NotRunning;
        },
        Patience, PollPause))
        << output();
    const QImage drawn = QImage(held).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(drawn.isNull()) << output();

    QImage shot;
    std::optional<QPoint> at;
    EXPECT_TRUE(ProcessUntil(
        [&] {
            shot = session->Screenshot();
            at = FindPicture(shot, drawn);
            return at.has_value();
        },
        15000ms, PollPause))
        << "the frame is not on screen as drawn; the screenshot is in wayland_frame.actual.png";
    if (!at) {
        shot.save("wayland_frame.actual.png");
    }
    QFile::remove(held);
    ASSERT_TRUE(client.waitForFinished(30000)) << output();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << output();
    EXPECT_EQ(client.exitCode(), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(Compositors, FramePictureOnWayland,
                         testing::Values(waylandsession::TCompositor::Weston,
                                         waylandsession::TCompositor::Sway),
                         [](const auto& info) { return std::string(Name(info.param)); });
