#pragma once

class QWidget;

namespace kvpage {

// Combo boxes and spin boxes below `root` take the mouse wheel only while
// they have the focus: turning the wheel to scroll a page past them would
// otherwise change their settings unseen. The wheel then scrolls the
// scroll area around them. Boxes added to `root` later are not covered.
void KeepWheelForScrolling(QWidget* root);

}  // namespace kvpage
