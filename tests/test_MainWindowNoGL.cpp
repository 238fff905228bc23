// Start-up on a display without OpenGL: the panel's creation fails cleanly and the program
// ends after the render-context error box.
#include "AppSupport.h"
#include "GLPanel.h"
#include "MainWindow.h"

#include <gtest/gtest.h>

namespace {

// Qt's X11 platform without any OpenGL integration, chosen before the application exists.
QApplication& AppWithoutOpenGL() {
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    return appsupport::App();
}

} // namespace

TEST(MainWindowWithoutOpenGL, PanelFailureLeavesBothHandlesUnsetAndRetries) {
    AppWithoutOpenGL();
    TGLPanel panel;
    EXPECT_FALSE(panel.CreateContext());
    EXPECT_EQ(panel.RenderContext, nullptr);
    EXPECT_EQ(panel.Surface, nullptr);
    EXPECT_FALSE(panel.MakeCurrent());
    EXPECT_EQ(panel.RenderContext, nullptr);
    EXPECT_EQ(panel.Surface, nullptr);
    int paints = 0;
    panel.OnPaint = [&] { ++paints; };
    panel.Paint();
    EXPECT_EQ(paints, 0);
}

TEST(MainWindowWithoutOpenGL, RenderContextFailureEndsStartUpAfterTheBox) {
    AppWithoutOpenGL();
    QStringList errors;
    TMainWindow::ErrorBox = [&](const QString& text) { errors.push_back(text); };
    TMainWindow form("/nonexistent/disc.zip");
    TMainWindow::ErrorBox = nullptr;
    EXPECT_TRUE(form.StartFailed);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Could not select render context\r\n(error code: "))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(")"));
    EXPECT_EQ(form.Camera, nullptr); // nothing after the failed step ran
}
