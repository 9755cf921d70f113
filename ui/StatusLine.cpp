/*
 * Outside a run it defers to the toolkit; during one it only invalidates the field's rectangle.
 */
#include "ui/StatusLine.h"

#include "battery/RunState.h"

void StatusLine::DoUpdateStatusText(int field) {
  if (runState != RunState::Running) {
    wxStatusBar::DoUpdateStatusText(field);
    return;
  }
  wxRect rect;
  // An invalid field index yields no rectangle, so nothing is invalidated.
  if (GetFieldRect(field, rect)) Refresh(true, &rect);
}
