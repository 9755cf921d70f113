// The main window's status bar: outside a run a changed field is painted at
// once, as the toolkit does it; while the tests run it is painted with the
// window's next paint, which the run's dispatch of the events brings, so a
// field's change never holds up the thread that releases the tests.
#include <gtest/gtest.h>

#include "support/GuiTest.h"
#include "support/ProgramWindow.h"
#include "support/RealInput.h"
#include "ui/StatusLine.h"

namespace {

struct StatusLineTest : ProgramWindowTest {
  int paints = 0;

  void SetUp() override {
    ProgramWindowTest::SetUp();
    frame->statusBar->Bind(wxEVT_PAINT, &StatusLineTest::Painted, this);
    // The window's first paints, and nothing pending after them.
    ASSERT_TRUE(WaitUntil([this] { return paints > 0; }));
    DispatchPending();
  }
  void TearDown() override {
    frame->statusBar->Unbind(wxEVT_PAINT, &StatusLineTest::Painted, this);
    ProgramWindowTest::TearDown();
  }
  void Painted(wxPaintEvent& event) {
    ++paints;
    event.Skip();
  }
};

TEST_F(StatusLineTest, AFieldIsPaintedAtOnceOutsideARunAndWithTheNextEventsDuringOne) {
  ASSERT_NE(dynamic_cast<StatusLine*>(frame->statusBar), nullptr);
  struct Case {
    int state;
    bool atOnce;
  } const cases[] = {{RunState::Idle, true}, {RunState::Running, false}, {RunState::StopRequested, true}};
  int n = 0;
  for (const Case& c : cases) {
    runState = c.state;
    paints = 0;
    const wxString text = wxString::Format("Left: %2ds", ++n);
    frame->statusBar->SetStatusText(text, 2);
    EXPECT_EQ(frame->statusBar->GetStatusText(2), text);
    EXPECT_EQ(paints > 0, c.atOnce) << c.state;
    // Either way the events bring it.
    EXPECT_TRUE(WaitUntil([this] { return paints > 0; })) << c.state;
    DispatchPending();
  }
  runState = RunState::Idle;
}

}  // namespace
