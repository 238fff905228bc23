// The OpenGL panel on a real context (Mesa under Xvfb): creation, current-context handling and
// the paint sequence.
#include "AppSupport.h"
#include "GLPanel.h"

#include <QOpenGLContext>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

using appsupport::App;

// Follows one panel from its defaults to a usable context: CreateContext fills RenderContext,
// Surface and the HasBits fields, MakeCurrent then binds that context to the thread, and
// ResolveProc gives an address only while it is bound.
TEST(GLPanel, CreatesContextOnceAndReportsChosenFormat) {
    App();
    TGLPanel panel;
    EXPECT_EQ(panel.WantBitsColor, 32);
    EXPECT_EQ(panel.WantBitsDepth, 32);
    EXPECT_EQ(panel.WantBitsStencil, 8);
    EXPECT_EQ(panel.HasBitsDepth, 0);
    EXPECT_EQ(panel.RenderContext, nullptr);

    ASSERT_TRUE(panel.CreateContext());
    ASSERT_NE(panel.RenderContext, nullptr);
    EXPECT_EQ(panel.Surface, &panel);
    // The driver picks what it has: 24 depth bits where 32 were asked for is fine.
    EXPECT_GE(panel.HasBitsDepth, 16);
    EXPECT_EQ(panel.HasBitsStencil, 8);
    EXPECT_GE(panel.HasBitsColor, 24);
    // Creation leaves no context current.
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);

    QOpenGLContext* first = panel.RenderContext.get();
    // A repeated call must succeed and keep the existing context; a replacement would lose the GL
    // objects made in the first one.
    ASSERT_TRUE(panel.CreateContext());
    EXPECT_EQ(panel.RenderContext.get(), first);

    ASSERT_TRUE(panel.MakeCurrent());
    EXPECT_EQ(QOpenGLContext::currentContext(), first);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_NE(TGLPanel::ResolveProc("glLockArraysEXT"), nullptr);
    // ResolveProc is static and takes no panel, so its answer depends on the current context: the
    // same name gives null once none is current.
    first->doneCurrent();
    EXPECT_EQ(TGLPanel::ResolveProc("glLockArraysEXT"), nullptr);
}

TEST(GLPanel, PaintRunsHandlerOnItsContextAndRestoresThePreviousOne) {
    App();
    TGLPanel other;
    TGLPanel panel;
    // Neither panel calls CreateContext here: MakeCurrent and Paint have to create the context on
    // demand.
    ASSERT_TRUE(other.MakeCurrent());

    QOpenGLContext* during = nullptr;
    std::array<GLubyte, 4> pixel{};
    int swaps = 0;
    panel.OnPaint = [&] {
        during = QOpenGLContext::currentContext();
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Read inside the handler, before the swap, because the back buffer's contents are
        // undefined afterwards.
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    };
    panel.OnSwapped = [&] { ++swaps; };
    panel.Paint();
    EXPECT_EQ(during, panel.RenderContext.get());
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(QOpenGLContext::currentContext(), other.RenderContext.get());

    // No context before the paint: none after it. Without a handler the buffers still swap.
    other.RenderContext->doneCurrent();
    panel.OnPaint = nullptr;
    panel.Paint();
    EXPECT_EQ(swaps, 2);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
}

TEST(GLPanel, InvalidateCoalescesIntoOneRepaintOfAnExposedPanel) {
    App();
    TGLPanel panel;
    panel.resize(64, 48);
    int paints = 0;
    panel.OnPaint = [&] { ++paints; };
    panel.show();
    ASSERT_TRUE(appsupport::ProcessUntil([&] { return panel.isExposed() && paints > 0; }));
    // Showing a window can bring more than one paint; waiting lets them finish before the baseline
    // is taken.
    appsupport::ProcessFor(std::chrono::milliseconds(100));
    const int exposed = paints;

    panel.Invalidate();
    panel.Invalidate();
    panel.Invalidate();
    appsupport::ProcessFor(std::chrono::milliseconds(100));
    // With a baseline of 2, the three requests must give 3, not 5.
    EXPECT_EQ(paints, exposed + 1);

    // A hidden panel is not painted.
    panel.hide();
    // Events still queued from hiding are handled before the count is taken, so a late paint is
    // not blamed on Invalidate.
    appsupport::ProcessFor(std::chrono::milliseconds(50));
    const int hidden = paints;
    panel.Invalidate();
    appsupport::ProcessFor(std::chrono::milliseconds(100));
    EXPECT_EQ(paints, hidden);
}
