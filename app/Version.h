#pragma once

// The program's own version texts (the device library reports its own).
namespace kvversion {
inline constexpr const char ProductCode[] = "KVSM4120";
inline constexpr const char VersionText[] = "ver2.3.3";
inline constexpr const char BuildText[] = "build on 2023-04-07";
}  // namespace kvversion
