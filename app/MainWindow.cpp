// The main window: layout, start-up and shutdown, the frame cycle, input and commands.
#include "MainWindow.h"

#include "Bitmap.h"
#include "Commands.h"
#include "Description.h"
#include "Disc.h"
#include "FolderSource.h"
#include "FrameTexts.h"
#include "GLPanel.h"
#include "HelpPopup.h"
#include "NativeWindow.h"
#include "ProcessClock.h"
#include "TrackKind.h"
#include "ZipArchive.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QStringDecoder>
#include <QTimer>
#include <QWhatsThis>
#include <QWheelEvent>
#include <QWindow>

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

std::function<void(const QString& text)> TMainWindow::ErrorBox;

namespace {

const char* const WindowHint = "Lumvale X-mas EP 2k+4";
// How long changes in a disc folder are gathered before it is reloaded, and how long the status
// line tells of a reload, in milliseconds.
constexpr int ReloadDelay = 300;
constexpr std::uint32_t ReloadNoticeSpan = 2000;
// How often the sound device is looked at, in milliseconds.
constexpr int SoundWatchInterval = 250;
// At most this many paths of a disc folder are watched.
constexpr std::size_t MaxWatchedPaths = 4096;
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

// Prints "<label>: <text>" when text differs from what was last printed under that label.
void TraceText(const char* label, const QString& text, std::optional<QString>& last) {
    if (last == text) {
        return;
    }
    last = text;
    std::cerr << label << ": " << text.toStdString() << std::endl;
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

std::uint32_t GetTickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

QString DisplayText(const std::string& text) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    if (!utf8.hasError()) {
        return decoded;
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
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
      ArchivePath(archivePath) {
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
    // a text different from the one before.
    const bool reportFirstFrame = std::getenv("MUSICDISC_REPORT_FIRST_FRAME") != nullptr;
    const bool traceStatus = std::getenv("MUSICDISC_TRACE_STATUS") != nullptr;
    if (reportFirstFrame || traceStatus) {
        View->OnSwapped = [this, reportFirstFrame, traceStatus] {
            if (reportFirstFrame && FrameCount == 1) {
                std::cerr << "first frame: " << ProcessMilliseconds() << '\n';
            }
            if (traceStatus) {
                TraceText("status", StatusText->text(), TracedStatus);
                TraceText("time", TimeText->text(), TracedTime);
            }
        };
    }

    StripPicture = new TClickLabel(this);
    StripPicture->setObjectName(QStringLiteral("StripPicture"));
    StripPicture->setGeometry(0, 330, 396, 66);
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

    Disc = std::make_unique<TDisc>([this](TAudioEngine::THandle channel) {
        // Engine thread: hand the advance to the main thread and return at once.
        QMetaObject::invokeMethod(
            this, [this, channel] { EndOfTrack(channel); }, Qt::QueuedConnection);
    });

    FormCreate();
}

TMainWindow::~TMainWindow() {
    if (View != nullptr) {
        View->OnPaint = nullptr;
        View->OnSwapped = nullptr;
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
    // Full volume; the snowflakes from the program's generator, seeded by the clock.
    Disc->Playback.Volume = 100;
    Snow.SeedFromClock();
    Snow.Fill();
    LoadDisc();
    // Scene preparation, with the view's context current: textures, draw arrays, sphere bounds.
    Disc->Prepare();
    // Ready for the first frame: the first track is current and the snow's clock starts.
    Disc->Playback.CurrentTrack = 0;
    Snow.LastSnowTick = Clock();
}

bool TMainWindow::StartRenderContext() {
    if (!View->MakeCurrent()) {
        ShowError("Could not select render context");
        StartFailed = true;
        return false;
    }
    SetProcResolver(&TGLPanel::ResolveProc);
    return true;
}

void TMainWindow::CreateCameraAndGlow() {
    Camera = std::make_unique<TCamera>();
    for (auto& texture : GlowTextures) {
        texture = std::make_unique<TTexture>(64, 64);
    }
}

bool TMainWindow::StartSound() {
    if (BASS_GetVersion() != ((7u << 16) | 1u)) {
        ShowError("BASS version is not 1.7");
        StartFailed = true;
        return false;
    }
    if (!BASS_Init(-1, 44100, 32, reinterpret_cast<void*>(winId()))) {
        ShowError("Can't initialize digital sound system");
        StartFailed = true;
        return false;
    }
    SoundStarted = true;
    BASS_Start();
    // A sound server that restarts, a device unplugged: the engine is told to look now and then,
    // plays on silently while the device is away and opens it again when it can.
    auto* soundWatch = new QTimer(this);
    connect(soundWatch, &QTimer::timeout, this, &TMainWindow::WatchSound);
    soundWatch->start(SoundWatchInterval);
    return true;
}

void TMainWindow::WatchSound() {
    if (Closed) {
        return;
    }
    switch (BassEngine().CheckDevice()) {
    case TDeviceChange::Lost:
        std::cerr << "musicdisc: the sound device is gone; playing on as soon as it is back\n";
        break;
    case TDeviceChange::Restored:
        std::cerr << "musicdisc: the sound device is back\n";
        break;
    case TDeviceChange::None:
        break;
    }
}

// The archive, the description (the title, or the error box for an unreadable one), the
// content it lists, the fixed meshes and the picture strip.
void TMainWindow::LoadDisc() {
    if (ArchivePath.empty()) {
        ArchivePath = DefaultArchivePathFor(QCoreApplication::applicationFilePath().toStdString());
    }
    Disc->Resource.AddSource(ArchivePath);
    const bool archiveOpens = ReportArchive();
    const TDescription description = ReadDescription(Disc->Resource);
    if (description.State == TDescriptionState::Ok) {
        SetTitle(DisplayText(description.Title));
    } else if (description.State == TDescriptionState::Invalid) {
        ShowError("xml invalid.");
    }
    Disc->Load(description);
    ShowDiscHint();
    ShowStripPicture();
    if (archiveOpens) {
        ReportMissing();
    }
    if (std::error_code error; std::filesystem::is_directory(ArchivePath, error)) {
        FolderWatcher = new QFileSystemWatcher(this);
        ReloadTimer = new QTimer(this);
        ReloadTimer->setSingleShot(true);
        ReloadTimer->setInterval(ReloadDelay);
        connect(ReloadTimer, &QTimer::timeout, this, &TMainWindow::ReloadDisc);
        const auto changed = [this] { ReloadTimer->start(); };
        connect(FolderWatcher, &QFileSystemWatcher::fileChanged, this, changed);
        connect(FolderWatcher, &QFileSystemWatcher::directoryChanged, this, changed);
        WatchFolder();
    }
}

void TMainWindow::ShowDiscHint() {
    setToolTip(Disc->Hint ? DisplayText(*Disc->Hint) : QString::fromUtf8(WindowHint));
}

void TMainWindow::ShowStripPicture() {
    if (Disc->StripPicture != nullptr) {
        StripPicture->setPixmap(QPixmap::fromImage(ImageOf(Disc->StripPicture->Pixels)));
    } else {
        StripPicture->clear();
    }
}

void TMainWindow::WatchFolder() {
    if (const QStringList watched = FolderWatcher->files() + FolderWatcher->directories();
        !watched.isEmpty()) {
        FolderWatcher->removePaths(watched);
    }
    // Hidden entries (version control, editors' swap files) are no part of the disc.
    namespace fs = std::filesystem;
    QStringList paths;
    std::error_code error;
    if (fs::is_directory(ArchivePath, error)) {
        paths.push_back(QString::fromStdString(ArchivePath));
    }
    WalkFolder(ArchivePath, false, [&](const fs::directory_entry& entry, const std::string&) {
        std::error_code kindError;
        if (entry.is_regular_file(kindError) || entry.is_directory(kindError)) {
            paths.push_back(QString::fromStdString(entry.path().string()));
        }
        return static_cast<std::size_t>(paths.size()) < MaxWatchedPaths;
    });
    if (paths.isEmpty()) {
        return; // the folder is gone; F5 finds it again
    }
    FolderWatcher->addPaths(paths);
}

void TMainWindow::ReloadDisc() {
    if (StartFailed || Closed) {
        return;
    }
    // Watched anew before reading, so that a change made while the disc loads brings another
    // reload.
    if (FolderWatcher != nullptr) {
        WatchFolder();
    }
    if (!View->MakeCurrent()) {
        return;
    }
    const bool archiveOpens = ReportArchive();
    Disc->Reload();
    if (Disc->Description == TDescriptionState::Ok) {
        SetTitle(DisplayText(Disc->Title));
    }
    ShowDiscHint();
    ShowStripPicture();
    const int problems = archiveOpens ? ReportMissing() : 1;
    ++ReloadCount;
    ReloadNotice = problems == 0   ? std::string("reloaded")
                   : problems == 1 ? std::string("reloaded: 1 problem")
                                   : "reloaded: " + std::to_string(problems) + " problems";
    ReloadNoticeTick = Clock();
    View->Invalidate();
    MediaChanged();
}

bool TMainWindow::ReportArchive() const {
    // An archive that is missing or not a zip archive is the one thing to say about the disc.
    std::error_code error; // a path that cannot be looked at is not found
    const bool folder = std::filesystem::is_directory(ArchivePath, error);
    if (!folder && !std::filesystem::is_regular_file(ArchivePath, error)) {
        std::cerr << "musicdisc: content archive \"" << ArchivePath << "\" not found\n";
        return false;
    }
    if (folder && !FolderOpens(ArchivePath)) {
        std::cerr << "musicdisc: content folder \"" << ArchivePath << "\" cannot be read\n";
        return false;
    }
    if (!folder && !ArchiveOpens(ArchivePath)) {
        std::cerr << "musicdisc: content archive \"" << ArchivePath
                  << "\" is not a readable zip archive\n";
        return false;
    }
    return true;
}

void TMainWindow::SetTitle(const QString& title) {
    QGuiApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    if (title.isEmpty()) {
        ClearNativeTitle(*this);
    }
    DiscTitle = title;
    MediaChanged();
}

int TMainWindow::ReportMissing() const {
    int lines = 0;
    auto say = [&lines](const std::string& text) {
        std::cerr << "musicdisc: " << text << '\n';
        ++lines;
    };
    if (Disc->Description != TDescriptionState::Missing) {
        for (const TProblem& problem : Disc->Problems) {
            say(ProblemLine(problem));
        }
    } else {
        say("\"" + std::string(DiscDescriptionName) + "\" not found in \"" + ArchivePath + "\"");
    }
    for (const TFixedMesh& fixed : FixedNames.Meshes) {
        if (Disc.get()->*fixed.Slot == nullptr) {
            say("mesh \"" + std::string(fixed.Name) + "\" missing");
        }
    }
    if (Disc->StripPicture == nullptr) {
        say("picture \"" + std::string(FixedNames.StripPicture) + "\" missing");
    }
    return lines;
}

void TMainWindow::FormClose() {
    if (Closed) {
        return;
    }
    Closed = true;
    BASS_Stop();
    BASS_Free();
}

void TMainWindow::ShowError(const std::string& message) {
    const QString text = DisplayText(message) + QStringLiteral("\r\n(error code: ") +
                         QString::number(static_cast<std::uint32_t>(BASS_ErrorGetCode())) +
                         QStringLiteral(")");
    if (ErrorBox) {
        ErrorBox(text);
        return;
    }
    QMessageBox::critical(this, QStringLiteral("Error"), text, QMessageBox::Ok);
}

void TMainWindow::ExecuteCommand(std::int32_t code, std::int32_t value, TCommandOrigin origin) {
    if (!LeftButtonDown || origin == TCommandOrigin::Remote) {
        switch (code) {
        case cmdPlayTrack:
            Disc->Playback.Stop();
            Disc->Playback.CurrentTrack = value;
            Disc->Playback.Play();
            break;
        case cmdPlay:
            Disc->Playback.Play();
            break;
        case cmdPause:
            Disc->Playback.TogglePause();
            break;
        case cmdStop:
            Disc->Playback.Stop();
            break;
        case cmdPrevious:
            Disc->Playback.PreviousTrack();
            break;
        case cmdNext:
            Disc->Playback.NextTrack();
            break;
        case cmdVolumeUp:
            Disc->Playback.VolumeUp();
            break;
        case cmdVolumeDown:
            Disc->Playback.VolumeDown();
            break;
        default:
            break;
        }
    }
    View->Invalidate();
    MediaChanged();
}

void TMainWindow::FormKeyPress(char key) {
    if (key == KeyEscape) {
        close();
        return;
    }
    const TCommand command = CommandForKey(key);
    if (command != cmdNone) {
        ExecuteCommand(command, 0);
    }
}

bool TMainWindow::FormHelp() {
    if (HelpPopup == nullptr) {
        return true;
    }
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
    if (HelpPopup->isHidden()) {
        HelpPopup->show();
        HelpPopup->raise();
        HelpPopup->activateWindow();
    } else {
        HelpPopup->hide();
    }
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
    const TMesh* spheres = Disc->SphereMesh;
    if (spheres == nullptr || Orbit.PickedName.empty()) {
        return;
    }
    for (std::int32_t i = 0; i < spheres->GroupCount; ++i) {
        if (spheres->Groups[static_cast<std::size_t>(i)].Name == Orbit.PickedName) {
            ExecuteCommand(
                CommandForSphereClick(i, Disc->Playback.CurrentTrack, Disc->Playback.Playing), i);
            return;
        }
    }
}

void TMainWindow::StripPictureClick() {
    ExecuteCommand(cmdStop, 0);
}

void TMainWindow::PaintFrame() {
    ++FrameCount;
    const TPlayback& playback = Disc->Playback;

    // Camera step: projection values, orbit or hover zoom, picking. The pointer and the aspect
    // work in the window's logical pixels, the viewports in device pixels.
    const std::int32_t width = View->width();
    const std::int32_t height = View->height();
    const QSize pixels = View->PixelSize();
    const std::int32_t hovered =
        Orbit.UpdateCamera(*Camera, Disc->SphereMesh, width, height, Clock());

    // Camera matrices.
    Camera->Apply();
    // The logo stretches with the volume.
    if (Disc->LogoMesh != nullptr) {
        Disc->LogoMesh->Scale.y = LogoScaleY(playback.Volume.load(std::memory_order_relaxed));
    }

    // Glow passes, the full-size pass with the snow, the glow composite.
    RenderFrame(&Disc->Scene, GlowTextures, pixels.width(), pixels.height(),
                [this] { Snow.DrawSnow(*Camera, Disc->FlakeMeshA, Disc->FlakeMeshB, Clock()); });

    // The status and time texts; a zoom on a sphere whose group has a track names that track.
    const TSongInfo* current = TrackAt(playback.Tracks, playback.CurrentTrack);
    const std::uint64_t position =
        playback.Playing && current != nullptr && KindOf(current->Kind) == TTrackKind::Stream
            ? BASS_ChannelGetPosition(playback.StreamHandle)
            : 0;
    const TFrameTexts texts =
        FrameTexts(playback.Tracks, playback.CurrentTrack, playback.Playing, hovered, position,
                   Disc->Greeting.value_or(DefaultGreeting));
    const bool reloadShown = ReloadCount > 0 && Clock() - ReloadNoticeTick < ReloadNoticeSpan;
    StatusText->setText(DisplayText(reloadShown ? ReloadNotice : texts.Status));
    TimeText->setText(DisplayText(texts.Time));
    // The only throttle, then the next frame.
    const auto sleepStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LastThrottle = std::chrono::steady_clock::now() - sleepStart;
    View->Invalidate();
}

void TMainWindow::EndOfTrack(TAudioEngine::THandle channel) {
    Disc->Playback.EndOfTrack(channel);
    MediaChanged();
}

void TMainWindow::MediaChanged() {
    if (MediaControls != nullptr) {
        MediaControls->Changed();
    }
}

TMediaState TMainWindow::MediaState() const {
    const TPlayback& playback = Disc->Playback;
    TMediaState state;
    state.Status = !playback.Playing ? TMediaStatus::Stopped
                   : playback.Paused ? TMediaStatus::Paused
                                     : TMediaStatus::Playing;
    state.DiscTitle = DiscTitle;
    state.Volume = playback.Volume.load(std::memory_order_relaxed);
    const std::int32_t track = playback.CurrentTrack;
    if (track >= 0 && static_cast<std::size_t>(track) < playback.Tracks.size()) {
        const TSongInfo& song = playback.Tracks[static_cast<std::size_t>(track)];
        state.Track = track;
        state.Song = &song;
        state.Title = DisplayText(song.Title);
        state.Artist = DisplayText(song.Artist);
        if (playback.Playing && KindOf(song.Kind) == TTrackKind::Stream) {
            state.Position =
                StreamPositionMicroseconds(BASS_ChannelGetPosition(playback.StreamHandle));
        }
    }
    return state;
}

void TMainWindow::MediaCommand(TCommand command) {
    ExecuteCommand(command, 0, TCommandOrigin::Remote);
}

void TMainWindow::MediaQuit() {
    // After the request's reply has gone out.
    QMetaObject::invokeMethod(
        this, [this] { FormKeyPress(KeyEscape); }, Qt::QueuedConnection);
}

void TMainWindow::MediaRaise() {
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
        ReloadDisc();
        return;
    }
    if (const std::optional<TMediaAction> action = MediaActionForKey(event->key())) {
        const TCommand command =
            CommandForMediaAction(*action, Disc->Playback.Playing, Disc->Playback.Paused);
        if (command != cmdNone) {
            ExecuteCommand(command, 0);
        }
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
    const TCommand command = notches > 0 ? cmdVolumeUp : cmdVolumeDown;
    for (std::int32_t i = std::min(std::abs(notches), 20); i > 0; --i) {
        ExecuteCommand(command, 0);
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
    if (DiscTitle.isEmpty()) {
        ClearNativeTitle(*this);
    }
}
