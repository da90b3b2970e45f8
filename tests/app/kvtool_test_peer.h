// What the tests reach of the main window beyond what a person sees of it:
// its form. Pages are found as children, page buttons by their titles
// (kvtest::PageButton).
#pragma once

#include "app/KVTool.h"

class KVToolTestPeer {
 public:
  static Ui::RavomaticClass& Form(KVTool& window) { return window.ui; }
};
