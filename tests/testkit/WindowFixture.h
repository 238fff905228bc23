// The fixture of the main window's tests under Xvfb: the application object, the error box caught
// for each test and let go after it whatever its outcome, discs written into the test program's
// folder, the window shown in a chosen place and its first frames awaited.
#pragma once

#include "DiscFixture.h"
#include "MainWindow.h"
#include "TestSupport.h"

#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class THelpPopup;

namespace windowkit {

// The folder of the test program's discs, removed when the program ends.
const testsupport::TempDir& Folder();
// The members written as a zip archive into Folder(); its path. Throws when libzip fails.
std::string Archive(const std::string& name, const std::vector<testsupport::ZipMember>& members);
// The members written as a disc folder into Folder(); its path.
std::filesystem::path DiscFolder(const std::string& name,
                                 const std::vector<testsupport::ZipMember>& members);
// The complete test disc as an archive, written once.
std::string CompleteArchive();

// Where a window is shown: where it places itself (centred), or in a corner of the screen, clear
// of the places where tests running beside it move the real pointer and show their windows.
enum class TPlace { Centred, TopLeft, BottomLeft, BottomRight };
void MoveTo(QWidget& window, TPlace place);

// The view's picture as the X server shows it.
QImage ViewPicture(const TMainWindow& form);

// The help popup's lines that its memo does not show whole, each with how it is cut, one a line;
// empty when every line lies inside the memo's viewport in the memo's own layout.
std::string CutHelpLines(const THelpPopup& popup);

class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the form in the place and waits for its first frames.
    static void ShowAndRun(TMainWindow& form, TPlace place = TPlace::Centred,
                           std::uint64_t frames = 3);
    // Runs the shown form's clock on past the notice that the status line gives at start-up of
    // a disc with problems, as if its seconds had gone by, and waits for a frame after it.
    static void PassStartNotice(TMainWindow& form);
    // A key typed over the view: the panel hands it to the form.
    static void Key(TMainWindow& form, char key);
    // A key without a character (a media key), pressed over the view.
    static void PressKey(TMainWindow& form, Qt::Key key);
    // A left click in the view.
    static void ClickView(TMainWindow& form);

    QStringList Errors;       // the texts the error box would have shown, in order
    QStringList ErrorDetails; // and their details, empty for none
};

} // namespace windowkit
