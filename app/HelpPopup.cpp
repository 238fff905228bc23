// The help popup: instructions in a disabled memo on the tooltip colours.
#include "HelpPopup.h"

#include "DescriptionWriter.h"
#include "PlayerSession.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QWindow>

#include <algorithm>
#include <cmath>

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
    static const QStringList lines = [] {
        QStringList all = {QStringLiteral("Lumvale X-mas EP 2k+4"), QString()};
        for (const std::string& line : HelpInstructions()) {
            all.push_back(QString::fromStdString(line));
        }
        all << QString() << QStringLiteral("Have fun,") << QStringLiteral("your Lumvale team");
        return all;
    }();
    return lines;
}

namespace {

// The size the popup takes at least, whatever its text.
constexpr int LeastWidth = 252;
constexpr int LeastHeight = 168;

} // namespace

QStringList THelpPopup::HelpLinesFor(const std::optional<std::string>& help,
                                     const std::string& title) {
    if (help) {
        return DisplayText(*help).split(QLatin1Char('\n'));
    }
    QStringList lines = HelpLines();
    if (!title.empty()) {
        lines[0] = DisplayText(title);
    }
    return lines;
}

THelpPopup::THelpPopup(QWidget* parent)
    // A window that never takes the activation from the main window, on X11 (an override-redirect
    // window that no window manager focuses) as on Wayland (a popup of the main window without
    // a grab: the main window keeps the keyboard, and a click on it reaches it).
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("Form2"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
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
    HelpText->setFrameStyle(QFrame::Panel | QFrame::Raised);
    HelpText->setLineWidth(1);
    HelpText->setPalette(colours);
    HelpText->setFont(ProgramFont());
    HelpText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HelpText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    HelpText->setLineWrapMode(QPlainTextEdit::NoWrap);
    HelpText->setReadOnly(true);
    HelpText->setEnabled(false);
    HelpText->setFocusPolicy(Qt::NoFocus);
    SetLines(HelpLines());
}

THelpPopup::~THelpPopup() {
    SetOwner(nullptr);
}

void THelpPopup::SetOwner(QWidget* owner) {
    if (Owner == nullptr && owner != nullptr) {
        qApp->installEventFilter(this);
    } else if (Owner != nullptr && owner == nullptr) {
        qApp->removeEventFilter(this);
    }
    Owner = owner;
}

void THelpPopup::SetLines(const QStringList& lines) {
    const QString text = lines.join(QLatin1Char('\n'));
    if (HelpText->toPlainText() != text || HelpText->document()->isEmpty()) {
        HelpText->setPlainText(text);
    }
    // Each line whole in the memo's font: the widest line and every line's height, the
    // document's margin and the frame on both sides, and a pixel for rounding.
    const QFontMetricsF metrics(HelpText->font());
    qreal widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const qreal margin = HelpText->document()->documentMargin();
    const int frame = HelpText->frameWidth();
    const auto lineCount = static_cast<qreal>(std::max<qsizetype>(lines.size(), 1));
    QSize size(static_cast<int>(std::ceil(widest + 2 * margin)) + 2 * frame + 2,
               static_cast<int>(std::ceil(lineCount * metrics.lineSpacing() + 2 * margin)) +
                   2 * frame + 1);
    size = size.expandedTo(QSize(LeastWidth, LeastHeight));
    // Never larger than the screen; a longer text is cut at its edge.
    if (const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
        size = size.boundedTo(shown->availableGeometry().size());
    }
    setFixedSize(size);
    HelpText->setGeometry(0, 0, size.width(), size.height());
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

bool THelpPopup::InOwner(QObject* object) const {
    if (Owner == nullptr) {
        return false;
    }
    if (const auto* widget = qobject_cast<QWidget*>(object)) {
        return widget->window() == Owner;
    }
    // The 3D view is a window of its own inside the main window's.
    for (auto* window = qobject_cast<QWindow*>(object); window != nullptr;
         window = window->parent()) {
        if (window == Owner->windowHandle()) {
            return true;
        }
    }
    return false;
}

bool THelpPopup::eventFilter(QObject* watched, QEvent* event) {
    if (!isHidden()) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
            InOwner(watched)) {
            hide();
        } else if (type == QEvent::WindowDeactivate && watched == Owner) {
            // The main window went behind another: the popup, above every window, goes too.
            hide();
        }
    }
    return false; // the event goes on to do what it does
}

void THelpPopup::mouseReleaseEvent(QMouseEvent* event) {
    // Clicks on the disabled memo are not taken by it and arrive here as well.
    if (event->button() == Qt::LeftButton) {
        FormClick();
    }
}

void THelpPopup::keyPressEvent(QKeyEvent* event) {
    // Keys act on the player as they would without the popup, F1 and Esc among them.
    if (Owner != nullptr) {
        QCoreApplication::sendEvent(Owner, event);
        return;
    }
    if (event->key() == Qt::Key_F1) {
        FormClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void THelpPopup::keyReleaseEvent(QKeyEvent* event) {
    if (Owner != nullptr) {
        QCoreApplication::sendEvent(Owner, event);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void THelpPopup::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        FormDeactivate();
    }
    QWidget::changeEvent(event);
}
