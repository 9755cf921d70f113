#pragma once
// The main window's status bar. While the tests run, a changed field is
// repainted with the window's next paint, which the sequence loop brings
// with the events it dispatches; at any other time at once, as the toolkit
// does it. The toolkit repaints the whole window's pending areas and waits
// for the X server on every change of a field (wxWindow::Update), which held
// up the thread that releases the tests.
#include <wx/statusbr.h>

class StatusLine : public wxStatusBar {
 public:
  using wxStatusBar::wxStatusBar;

 protected:
  void DoUpdateStatusText(int field) override;
};
