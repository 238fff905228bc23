// The help popup: instructions in a disabled memo on the tooltip colours.
#include "HelpPopup.h"

#include "NativeWindow.h"

#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>

QFont ProgramFont() {
    QFont font;
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        font.setFamily(QStringLiteral("Tahoma"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPixelSize(11);
    return font;
}

const QStringList& THelpPopup::HelpLines() {
    static const QStringList lines = {
        QStringLiteral("Lumvale X-mas EP 2k+4"),
        QString(),
        QStringLiteral("Click one of the spheres to start playing a track,"),
        QStringLiteral("and click it again to pause playing. You can also"),
        QStringLiteral("use the X, C and V keys to play, pause and stop."),
        QStringLiteral("Clicking on the image below the 3D view will also"),
        QStringLiteral("stop playback. The Y and B keys can be used to"),
        QStringLiteral("choose between the tracks. Use the mouse wheel"),
        QStringLiteral("to change the volume as well as the + and - keys."),
        QString(),
        QStringLiteral("Have fun,"),
        QStringLiteral("your Lumvale team"),
    };
    return lines;
}

namespace {

// Wayland does not let a client place a window of its own: there the help opens as a popup of
// the main window, which the compositor places where the window asks, and a click outside it
// closes it.
Qt::WindowFlags PopupFlags() {
    return OnWayland() ? Qt::Popup | Qt::FramelessWindowHint
                       : Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

} // namespace

THelpPopup::THelpPopup(QWidget* parent) : QWidget(parent, PopupFlags()) {
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(252, 168);
    setFont(ProgramFont());

    // Tooltip colours for the window and the memo; the disabled memo keeps the readable text.
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Window, colours.color(QPalette::ToolTipBase));
        colours.setColor(group, QPalette::Base, colours.color(QPalette::ToolTipBase));
        colours.setColor(group, QPalette::WindowText, colours.color(QPalette::ToolTipText));
        colours.setColor(group, QPalette::Text, colours.color(QPalette::ToolTipText));
    }
    setPalette(colours);
    setAutoFillBackground(true);

    HelpText = new QPlainTextEdit(this);
    HelpText->setObjectName(QStringLiteral("HelpText"));
    HelpText->setGeometry(0, 0, 252, 168);
    HelpText->setFrameStyle(QFrame::Panel | QFrame::Raised);
    HelpText->setLineWidth(1);
    HelpText->setPalette(colours);
    HelpText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HelpText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HelpText->setLineWrapMode(QPlainTextEdit::NoWrap);
    HelpText->setPlainText(HelpLines().join(QLatin1Char('\n')));
    HelpText->setReadOnly(true);
    HelpText->setEnabled(false);
}

void THelpPopup::FormClick() {
    hide();
}

void THelpPopup::FormDeactivate() {
    // Hiding deactivates the window while it still counts as visible: act only once.
    if (!isHidden()) {
        hide();
    }
}

void THelpPopup::mouseReleaseEvent(QMouseEvent* event) {
    // Clicks on the disabled memo are not taken by it and arrive here as well.
    if (event->button() == Qt::LeftButton) {
        FormClick();
    }
}

void THelpPopup::keyPressEvent(QKeyEvent* event) {
    // F1 toggles the popup also while it has the keyboard.
    if (event->key() == Qt::Key_F1) {
        FormClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void THelpPopup::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        FormDeactivate();
    }
    QWidget::changeEvent(event);
}
