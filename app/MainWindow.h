// The main window: the OpenGL view, the picture strip and the two status texts, the start-up
// sequence, the frame cycle, input and the command dispatcher.
//
// Where it stands: app/ is the top layer, the program itself. It builds a disc through disc/
// (TDisc), draws it in the glview/ panel each frame with the orbit, glow and snow beside this
// file, and turns keys, clicks, the wheel and the desktop's media controls into commands.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "Bass.h"
#include "Camera.h"
#include "Commands.h"
#include "Disc.h"
#include "Glow.h"
#include "MediaControls.h"
#include "Orbit.h"
#include "RenderTexture.h"
#include "Snow.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFileSystemWatcher;
class QTimer;
class TGLPanel;
class THelpPopup;

// A picture control that reports a left click.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Milliseconds of a steady clock as an unsigned 32-bit tick count.
std::uint32_t GetTickCount();

// Where a command comes from: the window's own input (keys, wheel, clicks), to which the
// held-button rule applies, or a request from outside the window (the desktop's media controls).
enum class TCommandOrigin { Input, Remote };

class TMainWindow : public QWidget, public TMediaPlayer {
    Q_OBJECT
public:
    // archivePath empty: the archive beside the program. A folder is played as the disc it holds
    // and reloaded whenever a file in it changes.
    explicit TMainWindow(const std::string& archivePath = {}, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Error boxes go here instead of a modal box when set (the text with its error-code line).
    static std::function<void(const QString& text)> ErrorBox;

    // Controls.
    TGLPanel* View = nullptr;
    QWidget* PanelContainer = nullptr; // the widget that holds the view's native window
    TClickLabel* StripPicture = nullptr;
    QLabel* StatusText = nullptr;
    QLabel* TimeText = nullptr;
    THelpPopup* HelpPopup = nullptr;         // the help popup, set by the program entry
    TMediaControls* MediaControls = nullptr; // the desktop media controls, set by the program entry

    // Window state. The disc holds the archive, the images, the scene, the fixed meshes and the
    // track list with its playback (TrackCount, CurrentTrack, Tracks, handles, Volume, Playing,
    // Paused).
    std::unique_ptr<TDisc> Disc;
    bool LeftButtonDown = false;
    TWheelNotches Wheel; // wheel deltas towards the next volume step
    std::string ArchivePath;
    std::unique_ptr<TCamera> Camera;
    // The camera step's state: mouse position and offset, orbit angle and poses, picking ray,
    // picked sphere name and the hover zoom.
    TOrbit Orbit;
    // The snowflakes (FlakeCount, Flakes, LastSnowTick) and the program's one generator.
    TSnow Snow;
    TGlowTextures GlowTextures;

    // Start-up ended early after an error box; the window is never shown.
    bool StartFailed = false;
    // Frames painted so far.
    std::uint64_t FrameCount = 0;
    // Reloads done so far.
    std::uint64_t ReloadCount = 0;
    // The frame's clock in milliseconds (the snow's steps and the hover zoom); a test may fix it.
    std::function<std::uint32_t()> Clock = GetTickCount;
    // How long the last frame slept in its throttle (its work is the rest of the paint).
    std::chrono::nanoseconds LastThrottle{0};

    void FormCreate();
    void FormClose();
    void ShowError(const std::string& message);
    void ExecuteCommand(std::int32_t code, std::int32_t value,
                        TCommandOrigin origin = TCommandOrigin::Input);
    void FormKeyPress(char key);
    bool FormHelp();
    void ViewMouseDown(Qt::MouseButton button, int x, int y);
    void ViewMouseUp(Qt::MouseButton button, int x, int y);
    void ViewMouseMove(int x, int y);
    void ViewClick();
    void StripPictureClick();
    void PaintFrame();
    // F5, or a change in the disc's folder: loads the disc again from its source, keeping the
    // camera, the snow, the volume and a playing track whose member did not change. Problems go
    // to standard error; the status line says "reloaded" for about two seconds.
    void ReloadDisc();
    // The end-of-track message, taken from the queue on the main thread.
    void EndOfTrack(TAudioEngine::THandle channel);

    // The player as the desktop media controls see and drive it.
    TMediaState MediaState() const override;
    void MediaCommand(TCommand command) override;
    void MediaQuit() override;
    void MediaRaise() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Start-up phases, in order.
    bool StartRenderContext();
    void CreateCameraAndGlow();
    bool StartSound();
    void WatchSound();
    void LoadDisc();
    bool ReportArchive() const; // false, with its line printed, when the archive does not open
    int ReportMissing() const;  // the disc's problems, its archive opened; returns their count
    void ShowDiscHint();        // the window's tooltip: the disc's hint or the default
    void ShowStripPicture();
    // Watches the disc's folder, its subfolders and their files afresh (a save by rename replaces
    // the file watched before).
    void WatchFolder();
    // The window caption and the application title.
    void SetTitle(const QString& title);
    // Tells the media controls that the status, the metadata or the volume may have changed.
    void MediaChanged();
    QString DiscTitle; // the disc's title as shown; empty when it has none
    QFileSystemWatcher* FolderWatcher = nullptr; // set while the disc is a folder
    QTimer* ReloadTimer = nullptr;               // gathers a burst of changes into one reload
    std::string ReloadNotice;                    // "reloaded", with the count of problems
    std::uint32_t ReloadNoticeTick = 0;          // when the notice was given
    bool SoundStarted = false;
    QPoint LastPointer{198, 165}; // the pointer's last place over the view, in window pixels
    bool ViewDeferred = false;    // the view is shown after the window's first paint (Wayland)
    bool Closed = false;
    std::optional<QString> TracedStatus; // texts last printed by the status trace
    std::optional<QString> TracedTime;
};

// Shown text of a content string: UTF-8 where it is valid, else Latin-1.
QString DisplayText(const std::string& text);
