/*
 * Constructs a plain widget, owned by its parent if given.
 */
#include "ResistanceTest.h"

ResistanceTest::ResistanceTest(QWidget* parent) : QWidget(parent) {}
