// The fixture of the main window's tests.
#include "WindowFixture.h"

#include "AppSupport.h"
#include "GLPanel.h"
#include "HelpPopup.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <stdexcept>

namespace windowkit {

// Supplies the main window's tests with discs to open and with ways to place, drive and inspect
// the window. The test discs go into one temporary folder that all tests of the process share.
// SetUp diverts the window's error messages into lists that a test can check, and TearDown undoes
// that; in between, ShowAndRun and PassStartNotice process events until the window's frame counter
// has moved far enough.
const testsupport::TempDir& Folder() {
    static const testsupport::TempDir folder;
    return folder;
}

std::string Archive(const std::string& name, const std::vector<testsupport::ZipMember>& members) {
    const std::filesystem::path archive = Folder() / name;
    if (!testsupport::WriteZip(archive, members)) {
        throw std::runtime_error("cannot write " + archive.string());
    }
    return archive.string();
}

std::filesystem::path DiscFolder(const std::string& name,
                                 const std::vector<testsupport::ZipMember>& members) {
    const std::filesystem::path folder = Folder() / name;
    testsupport::WriteFolder(folder, members);
    return folder;
}

// The archive is written on the first call and then shared, so a test must not alter the file.
std::string CompleteArchive() {
    static const std::string path = Archive("complete.zip", discfixture::CompleteDisc());
    return path;
}

void MoveTo(QWidget& window, TPlace place) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    switch (place) {
    case TPlace::Centred:
        break;
    case TPlace::TopLeft:
        window.move(0, 0);
        break;
    case TPlace::BottomLeft:
        // QRect's bottom() is the last row inside, hence the + 1: on a screen 768 high it is 767,
        // and a window 300 high goes to y 468.
        window.move(0, screen.bottom() + 1 - window.height());
        break;
    case TPlace::BottomRight:
        window.move(screen.right() + 1 - window.width(), screen.bottom() + 1 - window.height());
        break;
    }
}

// Walks the blocks downwards, adding up their heights in top, and reports each one that is
// wrapped, too wide or too low, with the first reason that applies. An empty result means that
// nothing is cut.
std::string CutHelpLines(const THelpPopup& popup) {
    // The memo lays its blocks out one below the other from the document's margin on; each
    // block's lines are its text as drawn.
    const QPlainTextEdit& memo = *popup.HelpText;
    const QRectF viewport = memo.viewport()->rect();
    QTextDocument& document = *memo.document();
    const qreal margin = document.documentMargin();
    QStringList cut;
    qreal top = margin;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QRectF box = document.documentLayout()->blockBoundingRect(block);
        const QTextLayout& layout = *block.layout();
        qreal widest = 0;
        for (int i = 0; i < layout.lineCount(); ++i) {
            widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
        }
        if (layout.lineCount() != 1) {
            cut << block.text() + " (laid out in " + QString::number(layout.lineCount()) +
                       " lines)";
        } else if (margin + widest > viewport.width()) {
            cut << block.text() + " (" + QString::number(margin + widest) + " of " +
                       QString::number(viewport.width()) + " pixels wide)";
        } else if (top + box.height() > viewport.height()) {
            cut << block.text() + " (ends at " + QString::number(top + box.height()) + " of " +
                       QString::number(viewport.height()) + " pixels)";
        }
        top += box.height();
    }
    return cut.join('\n').toStdString();
}

QImage ViewPicture(const TMainWindow& form) {
    // Grabs from the screen by window id, so the picture is what is displayed and not a fresh
    // rendering.
    return QGuiApplication::primaryScreen()
        ->grabWindow(form.View->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void TWindowTest::SetUp() {
    appsupport::App();
    TMainWindow::ErrorBox = [this](const QString& text, const QString& detail) {
        Errors.push_back(text);
        ErrorDetails.push_back(detail);
    };
}

void TWindowTest::TearDown() {
    // The function set in SetUp captures this test object, so it must not outlive it.
    TMainWindow::ErrorBox = nullptr;
}

void TWindowTest::PassStartNotice(TMainWindow& form) {
    // From here on the form's clock runs a minute ahead.
    form.Clock = [] { return TickMilliseconds() + 60000; };
    const std::uint64_t frames = form.FrameCount;
    // Waits for two more frames: from 10 it goes on until 12.
    appsupport::ProcessUntil([&] { return form.FrameCount > frames + 1; });
}

void TWindowTest::ShowAndRun(TMainWindow& form, TPlace place, std::uint64_t frames) {
    MoveTo(form, place);
    form.show();
    // A failed ASSERT leaves only this method; the calling test goes on.
    ASSERT_TRUE(appsupport::ProcessUntil([&] { return form.FrameCount >= frames; }))
        << "the window drew " << form.FrameCount << " frames";
}

void TWindowTest::Key(TMainWindow& form, char key) {
    QTest::keyClick(form.View, key);
}

void TWindowTest::PressKey(TMainWindow& form, Qt::Key key) {
    // Sends a press without a release, handled before sendEvent returns.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(form.View, &press);
}

void TWindowTest::ClickView(TMainWindow& form) {
    QTest::mousePress(form.View, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseRelease(form.View, Qt::LeftButton, {}, QPoint(200, 150));
}

} // namespace windowkit
