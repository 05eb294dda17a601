// The wait cursor: shown while an object lives (a stack, so nested waits put back what was there),
// or shown until the program is back in its event loop. Counted, so tests can see it was shown.
#pragma once

namespace formkit {

class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Shows the wait cursor until control returns to the event loop.
void ShowWaitCursorBriefly();

// How many wait cursors are shown now, and how many were shown since the process started.
int WaitCursorDepth();
int WaitCursorsShown();

}  // namespace formkit
