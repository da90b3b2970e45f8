// The rack clock command (0x13): year u16, month, day, hour, minute, second.
#pragma once

#include <ctime>

#include "frame.h"

namespace kv {
Bytes BuildClockFrame(const std::tm& local);
}
