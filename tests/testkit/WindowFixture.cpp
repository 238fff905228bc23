// The fixture of the main window's tests.
#include "WindowFixture.h"

#include "AppSupport.h"
#include "GLPanel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <stdexcept>

namespace windowkit {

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
        window.move(0, screen.bottom() + 1 - window.height());
        break;
    case TPlace::BottomRight:
        window.move(screen.right() + 1 - window.width(), screen.bottom() + 1 - window.height());
        break;
    }
}

QImage ViewPicture(const TMainWindow& form) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(form.View->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void TWindowTest::SetUp() {
    appsupport::App();
    TMainWindow::ErrorBox = [this](const QString& text) { Errors.push_back(text); };
}

void TWindowTest::TearDown() {
    TMainWindow::ErrorBox = nullptr;
}

void TWindowTest::ShowAndRun(TMainWindow& form, TPlace place, std::uint64_t frames) {
    MoveTo(form, place);
    form.show();
    ASSERT_TRUE(appsupport::ProcessUntil([&] { return form.FrameCount >= frames; }))
        << "the window drew " << form.FrameCount << " frames";
}

void TWindowTest::Key(TMainWindow& form, char key) {
    QTest::keyClick(form.View, key);
}

void TWindowTest::PressKey(TMainWindow& form, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(form.View, &press);
}

void TWindowTest::ClickView(TMainWindow& form) {
    QTest::mousePress(form.View, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseRelease(form.View, Qt::LeftButton, {}, QPoint(200, 150));
}

} // namespace windowkit
