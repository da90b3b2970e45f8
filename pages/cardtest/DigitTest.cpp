#include "DigitTest.h"

DigitTest::DigitTest(QWidget* parent) : QWidget(parent) {}
