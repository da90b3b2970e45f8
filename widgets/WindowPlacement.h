#pragma once

class QWidget;

// Where a window or dialog of the program opens: inside the available area
// of the screen its main window is on, centred on that main window; and how
// a window that stays on top leaves the program's modal dialogs within reach.
namespace kvwindow {

// The window that `window` opens over: its parent's top-level window; for a
// window without parent, the application's main window, the visible
// top-level window that keeps the program running (a QMainWindow first).
// Null when there is none.
QWidget* MainWindowOf(const QWidget* window);

// From now on, each time `window` is shown: its frame is bounded to the
// available area of its main window's screen and centred on the main
// window's frame (moved inside the area where the main window reaches past
// it). A window the user has moved or resized since it was last placed keeps
// where the user put it. A maximised or full-screen window stays so, on the
// main window's screen; what restoring it gives back is placed as above.
// Call it once, before the first show.
void PlaceWhenShown(QWidget* window);

// From now on, while `window` shows, every modal dialog of the program that
// is open or opens stays on top as well and is raised over it; once the
// window or the dialog hides, the dialog is as it was. For a window that
// stays on top: a window manager stacks such windows above all others, the
// dialog the program waits on among them, which would leave nothing of the
// program within reach. Call it once.
void KeepModalDialogsAbove(QWidget* window);

}  // namespace kvwindow
