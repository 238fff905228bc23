// The main window: layout, start-up and shutdown, the frame cycle and input.
#include "MainWindow.h"

#include "Bitmap.h"
#include "CoverArt.h"
#include "FrameTexts.h"
#include "GLPanel.h"
#include "HelpPopup.h"
#include "MediaControls.h"
#include "NativeWindow.h"
#include "ProcessClock.h"
#include "RendererThreads.h"
#include "StripSize.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWhatsThis>
#include <QWheelEvent>
#include <QWindow>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

std::function<void(const QString& text, const QString& detail)> TMainWindow::ErrorBox;

namespace {

const char* const WindowHint = "Lumvale X-mas EP 2k+4";
// How long the status line tells of a reload, and of a disc's problems at start-up, in
// milliseconds.
constexpr std::uint32_t ReloadNoticeSpan = 2000;
constexpr std::uint32_t StartNoticeSpan = 5000;
const QColor TextBackground(141, 153, 165);

void SetupStatusLabel(QLabel* label, const QString& caption, const QRect& place) {
    label->setGeometry(place);
    label->setText(caption);
    label->setFont(ProgramFont());
    label->setAutoFillBackground(true);
    QPalette colours = label->palette();
    colours.setColor(QPalette::Window, TextBackground);
    colours.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(colours);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Shows the text in the label, cut with "…" where it is wider than the label.
void ShowElided(QLabel& label, const QString& text) {
    label.setText(
        label.fontMetrics().elidedText(text, Qt::ElideRight, label.contentsRect().width()));
}

// Prints "<label>: <text>" when text differs from what was last printed under that label.
void TraceText(const char* label, const QString& text, std::optional<QString>& last) {
    if (last == text) {
        return;
    }
    last = text;
    // One write for the whole line: standard error is unbuffered, and a watcher reading it while
    // it is printed must not see the label without its text.
    std::cerr << (std::string(label) + ": " + text.toStdString() + '\n') << std::flush;
}

// A copy of the pixels for Qt to draw; Format_ARGB32 keeps blue, green, red, alpha in memory.
QImage ImageOf(const TPixels& pixels) {
    if (pixels.Empty()) {
        return {};
    }
    return QImage(pixels.Bytes.data(), pixels.Width, pixels.Height, qsizetype(pixels.Width) * 4,
                  QImage::Format_ARGB32)
        .copy();
}

} // namespace

std::uint32_t TickMilliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        OnClick) {
        OnClick();
    }
}

TMainWindow::TMainWindow(const std::string& archivePath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowContextHelpButtonHint),
      Player(archivePath) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("musicdisc"));
    setFixedSize(396, 396);
    setFont(ProgramFont());
    setToolTip(QString::fromUtf8(WindowHint));
    // The view and the strip cover the whole client area: nothing erases it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);

    View = new TGLPanel();
    View->WantBitsColor = 32;
    View->WantBitsDepth = 32;
    View->WantBitsStencil = 8;
    PanelContainer = QWidget::createWindowContainer(View, this);
    PanelContainer->setObjectName(QStringLiteral("View"));
    PanelContainer->setGeometry(0, 0, 396, 330);
    if (OnWayland()) {
        // Qt's Wayland plugin exposes a child surface made before the window's first configure
        // only on a second configure, which some compositors never send: the view would stay
        // blank. Shown after the window's first paint, the view is exposed at once.
        ViewDeferred = true;
        PanelContainer->hide();
    }
    View->resize(396, 330);
    View->KeyTarget = this;
    View->HintTarget = PanelContainer;
    View->OnPaint = [this] { PaintFrame(); };
    View->OnMouseDown = [this](Qt::MouseButton b, int x, int y) { ViewMouseDown(b, x, y); };
    View->OnMouseUp = [this](Qt::MouseButton b, int x, int y) { ViewMouseUp(b, x, y); };
    View->OnMouseMove = [this](int x, int y) { ViewMouseMove(x, y); };
    // Diagnostics on standard error, for scripts that watch the player from outside:
    // MUSICDISC_REPORT_FIRST_FRAME prints "first frame: <ms since start>" once;
    // MUSICDISC_TRACE_STATUS prints "status: <text>" and "time: <text>" whenever a frame shows
    // a text different from the one before, and "reloads: <count>" at the first frame after a
    // reload (the notice stays on for a while and so does not tell reloads in quick succession).
    const bool reportFirstFrame = std::getenv("MUSICDISC_REPORT_FIRST_FRAME") != nullptr;
    const bool traceStatus = std::getenv("MUSICDISC_TRACE_STATUS") != nullptr;
    if (reportFirstFrame || traceStatus) {
        View->OnSwapped = [this, reportFirstFrame, traceStatus] {
            if (reportFirstFrame && FrameCount == 1) {
                std::cerr << ("first frame: " + std::to_string(ProcessMilliseconds()) + '\n');
            }
            if (traceStatus) {
                TraceText("status", StatusText->text(), TracedStatus);
                TraceText("time", TimeText->text(), TracedTime);
                if (Player.ReloadCount() != TracedReloads) {
                    TracedReloads = Player.ReloadCount();
                    std::cerr << "reloads: " << TracedReloads << std::endl;
                }
            }
        };
    }

    StripPicture = new TClickLabel(this);
    StripPicture->setObjectName(QStringLiteral("StripPicture"));
    StripPicture->setGeometry(0, 330, StripWidth, StripHeight);
    StripPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StripPicture->OnClick = [this] { StripPictureClick(); };

    StatusText = new QLabel(this);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    SetupStatusLabel(StatusText, QStringLiteral("Ready"), QRect(16, 368, 297, 17));
    TimeText = new QLabel(this);
    TimeText->setObjectName(QStringLiteral("TimeText"));
    SetupStatusLabel(TimeText, QStringLiteral("0:00 - 0:00"), QRect(320, 368, 65, 17));

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(198, 198));
    }

    Player.SceneRenderer = [this]() -> TRenderer* {
        return Renderer != nullptr && View->MakeCurrent() ? Renderer.get() : nullptr;
    };
    connect(&Player, &TPlayerSession::Changed, this, &TMainWindow::SessionChanged);

    FormCreate();
}

TMainWindow::~TMainWindow() {
    if (HelpPopup != nullptr) {
        HelpPopup->SetOwner(nullptr);
    }
    if (View != nullptr) {
        View->OnPaint = nullptr;
        View->OnSwapped = nullptr;
        // What the view's context holds goes with it, deleted while it is current.
        if (Renderer != nullptr && View->MakeCurrent()) {
            GlowTarget.reset();
            GlowSum.reset();
            for (auto& texture : GlowTextures) {
                texture.reset();
            }
            Renderer.reset();
        }
    }
    if (SoundStarted && !Closed) {
        FormClose();
    }
}

void TMainWindow::FormCreate() {
    // The status texts' background was set with the layout.
    if (!StartRenderContext()) {
        return;
    }
    CreateCameraAndGlow();
    // The orbit starts at angle 0.
    Orbit.OrbitAngle = 0.0f;
    if (!StartSound()) {
        return;
    }
    // The snowflakes from the program's generator, seeded by the clock.
    Snow.SeedFromClock();
    Snow.Fill();
    // The disc at full volume, its scene prepared with the view's context current; the first
    // track is current.
    Player.Load([this](const std::string& message, const std::string& detail) {
        ShowError(message, detail);
    });
    // Ready for the first frame: the snow's clock starts.
    Snow.LastSnowTick = Clock();
}

bool TMainWindow::StartRenderContext() {
    if (!View->MakeCurrent()) {
        ShowError("Could not select render context");
        StartFailed = true;
        return false;
    }
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    KeepRasterizerThreadsFor(renderer != nullptr ? renderer : "");
    Renderer = std::make_unique<TRenderer>(Offer ? *Offer : TGLOffer::OfCurrentContext(),
                                           &TGLPanel::ResolveProc);
    return true;
}

void TMainWindow::CreateCameraAndGlow() {
    Camera = std::make_unique<TCamera>();
    for (auto& texture : GlowTextures) {
        texture = std::make_unique<TTexture>(64, 64);
    }
}

bool TMainWindow::StartSound() {
    if (!Player.StartSound()) {
        ShowError("Can't initialize digital sound system");
        StartFailed = true;
        return false;
    }
    SoundStarted = true;
    return true;
}

void TMainWindow::ShowDisc() {
    const TDisc& disc = Player.Disc();
    if (disc.Description == TDescriptionState::Ok) {
        SetTitle(Player.Title()); // a broken description keeps the last good title
    }
    setToolTip(disc.Hint ? DisplayText(*disc.Hint) : QString::fromUtf8(WindowHint));
    if (HelpPopup != nullptr && !HelpPopup->isHidden()) {
        HelpPopup->SetLines(THelpPopup::HelpLinesFor(disc.Help, disc.Title));
    }
    if (disc.StripPicture != nullptr) {
        StripPicture->setPixmap(QPixmap::fromImage(ImageOf(disc.StripPicture->Pixels)));
    } else {
        StripPicture->clear();
    }
}

void TMainWindow::SessionChanged(TSessionChange what) {
    if (what & TSessionChange::Disc) {
        ShowDisc();
        CoverWanted = true;
        if (Player.ReloadCount() != ReloadsShown) {
            ReloadsShown = Player.ReloadCount();
            ReloadNoticeTick = Clock();
        }
    }
    View->Invalidate();
}

void TMainWindow::SetTitle(const QString& title) {
    QGuiApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    if (title.isEmpty()) {
        ClearNativeTitle(*this);
    }
}

void TMainWindow::FormClose() {
    if (Closed) {
        return;
    }
    Closed = true;
    Player.Close();
    Player.StopSound();
}

void TMainWindow::ShowError(const std::string& message, const std::string& detail) {
    const QString text = DisplayText(message) + QStringLiteral("\r\n(error code: ") +
                         QString::number(Player.SoundErrorCode()) + QStringLiteral(")");
    if (ErrorBox) {
        ErrorBox(text, DisplayText(detail));
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, this);
    if (!detail.empty()) {
        box.setDetailedText(DisplayText(detail));
    }
    box.exec();
}

void TMainWindow::ExecuteCommand(TCommand command, std::int32_t value) {
    if (LeftButtonDown) {
        return;
    }
    Player.Execute(command, value);
}

void TMainWindow::FormKeyPress(char key) {
    if (key == KeyEscape) {
        close();
        return;
    }
    if (const TCommand command = CommandForKey(key); command != TCommand::None) {
        ExecuteCommand(command);
    }
}

bool TMainWindow::FormHelp() {
    if (HelpPopup == nullptr) {
        return true;
    }
    if (!HelpPopup->isHidden()) {
        HelpPopup->hide();
        return true;
    }
    HelpPopup->SetOwner(this);
    const TDisc& disc = Player.Disc();
    HelpPopup->SetLines(THelpPopup::HelpLinesFor(disc.Help, disc.Title));
    if (OnWayland()) {
        // No global pointer position on Wayland: the popup opens at the pointer's last place in
        // the view, as a popup of this window.
        HelpPopup->winId();
        HelpPopup->windowHandle()->setTransientParent(windowHandle());
        HelpPopup->move(mapToGlobal(LastPointer + QPoint(16, 0)));
    } else {
        const QPoint pointer = QCursor::pos();
        HelpPopup->move(pointer.x() + 16, pointer.y());
    }
    // The window's tooltip never lies over the help.
    QToolTip::hideText();
    HelpPopup->show();
    HelpPopup->raise();
    return true;
}

void TMainWindow::ViewMouseDown(Qt::MouseButton button, int, int) {
    if (button == Qt::LeftButton) {
        LeftButtonDown = true;
    }
}

void TMainWindow::ViewMouseUp(Qt::MouseButton button, int, int) {
    if (button == Qt::LeftButton && LeftButtonDown) {
        LeftButtonDown = false;
        ViewClick();
    }
}

void TMainWindow::ViewMouseMove(int x, int y) {
    LastPointer = PanelContainer->mapTo(this, QPoint(x, y));
    Orbit.MouseMove(x, y, View->width());
    View->Invalidate();
}

void TMainWindow::ViewClick() {
    const TMesh* spheres = Player.Disc().SphereMesh;
    if (spheres == nullptr || Orbit.PickedName.empty()) {
        return;
    }
    const TPlayback& playback = Player.Playback();
    for (std::int32_t i = 0; i < spheres->GroupCount; ++i) {
        if (spheres->Groups[static_cast<std::size_t>(i)].Name == Orbit.PickedName) {
            ExecuteCommand(CommandForSphereClick(i, playback.CurrentTrack, playback.Playing), i);
            return;
        }
    }
}

void TMainWindow::StripPictureClick() {
    ExecuteCommand(TCommand::Stop);
}

void TMainWindow::PaintFrame() {
    ++FrameCount;
    Player.FollowPlayback(); // a track that took over since the last frame shows from this one
    const TDisc& disc = Player.Disc();
    const TPlayback& playback = disc.Playback;

    // Camera step: projection values, orbit or hover zoom, picking. The pointer and the aspect
    // work in the window's logical pixels, the viewports in device pixels.
    const std::int32_t width = View->width();
    const std::int32_t height = View->height();
    const QSize pixels = View->PixelSize();
    const std::int32_t hovered =
        Orbit.UpdateCamera(*Camera, disc.SphereMesh, width, height, Clock());

    // Camera matrices.
    Camera->Apply();
    // The logo stretches with the volume.
    if (disc.LogoMesh != nullptr) {
        disc.LogoMesh->Scale.y = LogoScaleY(playback.Volume.load(std::memory_order_relaxed));
    }

    // Glow passes, the full-size pass with the snow, the glow composite. Where the context has
    // framebuffer objects the passes are drawn away from the back buffer: each straight into its
    // texture and summed into GlowSum where it has fragment programs too, else side by side into
    // a framebuffer of their own, as tall as the view.
    if (GlowTargetWanted && (GlowTarget == nullptr || GlowTarget->Height != pixels.height())) {
        std::int32_t width = 0;
        for (const auto& texture : GlowTextures) {
            width += texture->Width;
        }
        GlowTarget = TOffscreenFramebuffer::Create(*Renderer, width, pixels.height());
        GlowTargetWanted = GlowTarget != nullptr;
        if (GlowTarget != nullptr && GlowSum == nullptr && Renderer->SumsGlowLayers()) {
            GlowSum = std::make_unique<TTexture>(GlowTextures[0]->Width, GlowTextures[0]->Height,
                                                 GL_RGBA16);
        }
    }
    RenderFrame(
        *Renderer, &Player.Scene(), GlowTextures, GlowTarget.get(), pixels.width(), pixels.height(),
        [&] { Snow.DrawSnow(*Renderer, *Camera, disc.FlakeMeshA, disc.FlakeMeshB, Clock()); },
        GlowSum.get());

    // The status and time texts; a zoom on a sphere whose group has a track names that track.
    const TSongInfo* current = TrackAt(playback.Tracks, playback.CurrentTrack);
    const std::uint64_t position =
        playback.Playing && current != nullptr && KindOf(current->Kind) == TTrackKind::Stream
            ? playback.PositionFrames() * 4
            : 0;
    const TFrameTexts texts =
        FrameTexts(playback.Tracks, playback.CurrentTrack, playback.Playing, hovered, position,
                   disc.Greeting.value_or(DefaultGreeting));
    if (FrameCount == 1) {
        StartNoticeTick = Clock();
    }
    const std::string* notice = nullptr;
    if (Player.ReloadCount() > 0) {
        if (Clock() - ReloadNoticeTick < ReloadNoticeSpan) {
            notice = &Player.ReloadNotice();
        }
    } else if (!Player.StartNotice().empty() && Clock() - StartNoticeTick < StartNoticeSpan) {
        // In the greeting's place: what plays or lies under the pointer is shown as ever.
        const bool greets = TrackAt(playback.Tracks, hovered) == nullptr &&
                            !(current != nullptr && playback.Playing);
        if (greets) {
            notice = &Player.StartNotice();
        }
    }
    ShowElided(*StatusText, DisplayText(notice != nullptr ? *notice : texts.Status));
    ShowElided(*TimeText, DisplayText(texts.Time));
    // The renderer draws the frame while the program sleeps.
    if (GlowTarget != nullptr) {
        GlowTarget->HandOver();
    }
    // The only throttle, then the next frame.
    const auto sleepStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LastThrottle = std::chrono::steady_clock::now() - sleepStart;
    View->Invalidate();
    // The cover of a newly loaded disc, once its first frame is out.
    if (CoverWanted) {
        CoverWanted = false;
        QTimer::singleShot(0, this, &TMainWindow::ShowCover);
    }
}

void TMainWindow::ShowCover() {
    if (Closed || StartFailed) {
        return;
    }
    // A disc that cannot be read has been reported as such; it has no cover.
    const std::string hash = DiscContentHash(Player.SourcePath());
    std::string why;
    const std::string path = hash.empty()
                                 ? std::string()
                                 : CachedCover(
                                       CoverCacheFolder(), hash,
                                       [this](std::string& why) {
                                           if (Renderer == nullptr || !View->MakeCurrent()) {
                                               why = "no OpenGL context to draw it in";
                                               return std::vector<std::uint8_t>{};
                                           }
                                           return DrawCoverPng(*Renderer, Player.Scene(), why);
                                       },
                                       why);
    if (!hash.empty() && path.empty() && why != CoverFailure) {
        std::cerr << ("musicdisc: the media controls show no cover: " + why + '\n');
    }
    CoverFailure = path.empty() ? why : std::string();
    Player.SetArtUrl(path.empty() ? QString()
                                  : QUrl::fromLocalFile(QString::fromStdString(path)).toString());
}

void TMainWindow::Raise() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

bool TMainWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::EnterWhatsThisMode:
        // The title bar's help button puts the application into What's This mode and tells every
        // top-level window once. That press is the help request: toggle the popup and leave the
        // mode again, so that the next click acts as a click and brings no WhatsThis request.
        FormHelp();
        QMetaObject::invokeMethod(
            this, [] { QWhatsThis::leaveWhatsThisMode(); }, Qt::QueuedConnection);
        return true;
    case QEvent::ToolTip:
        // No tooltip over the open help.
        if (HelpPopup != nullptr && !HelpPopup->isHidden()) {
            event->accept();
            return true;
        }
        return QWidget::event(event);
    case QEvent::WindowStateChange:
        // The window keeps its fixed size: a title bar that Qt draws itself (on Wayland) offers
        // to maximise whatever the window's hints say, and a request to fill the screen is
        // answered with the normal state again.
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
                },
                Qt::QueuedConnection);
        }
        return QWidget::event(event);
    case QEvent::WhatsThis:
    case QEvent::QueryWhatsThis:
        // A click made in What's This mode: the mode's entry already answered it.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void TMainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        FormHelp();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        FormKeyPress(KeyEscape);
        return;
    }
    if (event->key() == Qt::Key_F5) {
        if (!StartFailed) {
            Player.Reload();
        }
        return;
    }
    if (const std::optional<TMediaAction> action = MediaActionForKey(event->key())) {
        const TPlayback& playback = Player.Playback();
        const TCommand command = CommandForMediaAction(*action, playback.Playing, playback.Paused);
        if (command != TCommand::None) {
            ExecuteCommand(command);
        }
        return;
    }
    // Within the current track: 5 s back, 5 s on, its start.
    const TCommand seek = event->key() == Qt::Key_Left    ? TCommand::SeekBack
                          : event->key() == Qt::Key_Right ? TCommand::SeekOn
                          : event->key() == Qt::Key_Home  ? TCommand::SeekStart
                                                          : TCommand::None;
    if (seek != TCommand::None) {
        ExecuteCommand(seek);
        return;
    }
    const QString text = event->text();
    if (text.size() == 1 && text.at(0).unicode() < 128) {
        FormKeyPress(static_cast<char>(text.at(0).unicode()));
        return;
    }
    QWidget::keyPressEvent(event);
}

void TMainWindow::wheelEvent(QWheelEvent* event) {
    // One volume step per whole notch; twenty steps cover the whole range.
    const std::int32_t notches = Wheel.Add(event->angleDelta().y());
    const TCommand command = notches > 0 ? TCommand::VolumeUp : TCommand::VolumeDown;
    for (std::int32_t i = std::min(std::abs(notches), 20); i > 0; --i) {
        ExecuteCommand(command);
    }
    event->accept();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    FormClose();
    if (HelpPopup != nullptr) {
        HelpPopup->hide();
    }
    QWidget::closeEvent(event);
}

void TMainWindow::paintEvent(QPaintEvent*) {
    // The view and the strip paint everything; the background is never erased.
    if (!ViewDeferred) {
        return;
    }
    // The first paint on Wayland: the window is configured and its toplevel exists. Once the
    // view is shown the window paints again: a compositor takes a new child surface (for drawing
    // and for the pointer) with its parent's next commit.
    ViewDeferred = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            PanelContainer->show();
            update();
        },
        Qt::QueuedConnection);
    if (Player.Title().isEmpty()) {
        ClearNativeTitle(*this);
    }
}
