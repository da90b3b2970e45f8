// A diagnostic record of the frames that cross a connection, one text line
// per frame in a file of the day. No operation of the library writes it; it
// is there for whoever needs to watch the traffic of a rack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

// Appends to TrafficLogName() in the working directory: "send info:" when
// direction is non-zero, else "recv info:", then each byte as a decimal
// number followed by a space, then a line feed. Returns the bytes written, or
// 0 when nothing was written: the file cannot be opened (a symbolic link is
// not followed), the day's file would grow past TrafficLogLimit(), or the
// bytes are missing (null with a positive length, or a negative length).
int LogTraffic(int direction, const std::uint8_t* bytes, int length);

// "tcpData" followed by the local year, month (1 to 12) and day, each as a
// plain number without separators: "tcpData202537" for 7 March 2025.
std::string TrafficLogName();

// The size a day's file may reach (64 MiB), so a busy connection cannot fill
// the disk; tests lower it.
std::size_t TrafficLogLimit();
void SetTrafficLogLimit(std::size_t bytes);

}  // namespace kv
