// The main window: the OpenGL view, the picture strip and the two status texts, the start-up
// sequence, the frame cycle and input.
//
// Where it stands: app/ is the top layer, the program itself. The window's player session
// (PlayerSession.h) owns the disc, loads and reloads it through disc/ and runs the commands; the
// window draws that disc in the glview/ panel each frame with the orbit, glow and snow beside this
// file, and turns keys, clicks and the wheel into the session's commands.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Camera.h"
#include "Commands.h"
#include "Glow.h"
#include "Orbit.h"
#include "PlayerSession.h"
#include "Snow.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// Milliseconds of a steady clock as an unsigned 32-bit tick count, the frame's clock.
std::uint32_t TickMilliseconds();

class TMainWindow : public QWidget {
    Q_OBJECT
public:
    // archivePath empty: the archive beside the program. A folder is played as the disc it holds
    // and reloaded whenever a file in it changes.
    explicit TMainWindow(const std::string& archivePath = {}, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Error boxes go here instead of a modal box when set (the text with its error-code line,
    // and the detail that the box shows on request; empty for none).
    static std::function<void(const QString& text, const QString& detail)> ErrorBox;

    // Controls.
    TGLPanel* View = nullptr;
    QWidget* PanelContainer = nullptr; // the widget that holds the view's native window
    TClickLabel* StripPicture = nullptr;
    QLabel* StatusText = nullptr;
    QLabel* TimeText = nullptr;
    // The help popup, set by the program entry; null again once the popup is destroyed, which
    // may happen before the window is.
    QPointer<THelpPopup> HelpPopup;

    // The view's state; the disc and its playback are the session's.
    bool LeftButtonDown = false;
    TWheelNotches Wheel; // wheel deltas towards the next volume step
    std::unique_ptr<TCamera> Camera;
    // The camera step's state: mouse position and offset, orbit angle and poses, picking ray,
    // picked sphere name and the hover zoom.
    TOrbit Orbit;
    // The snowflakes (FlakeCount, Flakes, LastSnowTick) and the program's one generator.
    TSnow Snow;

    // Start-up ended early after an error box; the window is never shown.
    bool StartFailed = false;
    // Frames painted so far.
    std::uint64_t FrameCount = 0;
    // Whether the glow passes go to a framebuffer object of their own: false once the context
    // had none to give, or set false before the first frame to draw them in the back buffer.
    bool GlowTargetWanted = true;
    // What the renderer may take of the context: its whole offer unless set, before the window is
    // made, to less of it (as an older context would offer, OpenGL 1.1 with its extensions).
    static inline std::optional<TGLOffer> Offer;
    // The view's renderer: what the context offers and what it made for the scene.
    const TRenderer* ViewRenderer() const { return Renderer.get(); }
    // The frame's clock in milliseconds (the snow's steps, the hover zoom and the reload notice);
    // a test may fix it.
    std::function<std::uint32_t()> Clock = TickMilliseconds;
    // How long the last frame slept in its throttle (its work is the rest of the paint).
    std::chrono::nanoseconds LastThrottle{0};

    // The disc that plays, its commands and its media state.
    TPlayerSession& Session() { return Player; }
    const TPlayerSession& Session() const { return Player; }

    void FormCreate();
    void FormClose();
    // The error box: the message with the engine's error code, and the detail when given.
    void ShowError(const std::string& message, const std::string& detail = {});
    // A command of the window's input: none runs while the left button is held over the view.
    void ExecuteCommand(TCommand command, std::int32_t value = 0);
    void FormKeyPress(char key);
    bool FormHelp();
    void ViewMouseDown(Qt::MouseButton button, int x, int y);
    void ViewMouseUp(Qt::MouseButton button, int x, int y);
    void ViewMouseMove(int x, int y);
    void ViewClick();
    void StripPictureClick();
    void PaintFrame();
    // Shows and activates the window (the desktop's media controls ask for it).
    void Raise();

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
    // The session's disc or playback changed.
    void SessionChanged(TSessionChange what);
    void ShowDisc(); // title, tooltip and picture strip of the loaded disc
    // The loaded disc's cover for the media controls, from the cache or drawn into it.
    void ShowCover();
    // The window caption and the application title.
    void SetTitle(const QString& title);

    TPlayerSession Player;
    // The view's renderer, made with its context; released before the view goes.
    std::unique_ptr<TRenderer> Renderer;
    TGlowTextures GlowTextures;
    // Where the glow passes are drawn (side by side, or into their textures with the depth buffer
    // it holds for them); null where the context has no framebuffer objects, and they are drawn
    // into the back buffer.
    std::unique_ptr<TOffscreenFramebuffer> GlowTarget;
    // The four layers summed, where the renderer sums the target's cells.
    std::unique_ptr<TTexture> GlowSum;
    std::uint64_t ReloadsShown = 0;     // the session's reload count when the notice was given
    std::uint32_t ReloadNoticeTick = 0; // when the notice was given
    std::uint32_t StartNoticeTick = 0;  // the first frame's, which shows the start-up notice
    bool SoundStarted = false;
    QPoint LastPointer{198, 165}; // the pointer's last place over the view, in window pixels
    bool ViewDeferred = false;    // the view is shown after the window's first paint (Wayland)
    bool Closed = false;
    bool CoverWanted = false;            // a disc was loaded whose cover has not been looked for
    std::string CoverFailure;            // why the last cover could not be had, said once
    std::optional<QString> TracedStatus; // texts last printed by the status trace
    std::optional<QString> TracedTime;
    std::uint64_t TracedReloads = 0; // the reload count last printed by the status trace
};
