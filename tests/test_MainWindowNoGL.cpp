// Start-up on a display without OpenGL: the panel's creation fails cleanly and the program
// ends after the render-context error box.
#include "GLPanel.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Qt's X11 platform without any OpenGL integration, chosen before the application exists.
const bool WithoutOpenGL = [] { return setenv("QT_XCB_GL_INTEGRATION", "none", 1) == 0; }();

using MainWindowWithoutOpenGL = windowkit::TWindowTest;

} // namespace

TEST_F(MainWindowWithoutOpenGL, PanelFailureLeavesBothHandlesUnsetAndRetries) {
    ASSERT_TRUE(WithoutOpenGL);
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

TEST_F(MainWindowWithoutOpenGL, RenderContextFailureEndsStartUpAfterTheBox) {
    ASSERT_TRUE(WithoutOpenGL);
    TMainWindow form("/nonexistent/disc.zip");
    EXPECT_TRUE(form.StartFailed);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("Could not select render context\r\n(error code: "))
        << Errors[0].toStdString();
    EXPECT_TRUE(Errors[0].endsWith(")"));
    EXPECT_EQ(form.Camera, nullptr); // nothing after the failed step ran
}
