// The program's version and the platform it was built for.
#pragma once

#include <string_view>

namespace tavo {

/// Printed by -version and compared with the newest published release.
inline constexpr std::string_view kAppVersion = "v0.2.9";

/// The operating system and processor names of this build, as "-version" prints them.
inline constexpr std::string_view kBuildOs = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kBuildArch = "amd64";
#elif defined(__aarch64__)
inline constexpr std::string_view kBuildArch = "arm64";
#elif defined(__arm__)
inline constexpr std::string_view kBuildArch = "arm";
#elif defined(__i386__)
inline constexpr std::string_view kBuildArch = "386";
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::string_view kBuildArch = "riscv64";
#else
inline constexpr std::string_view kBuildArch = "unknown";
#endif

}  // namespace tavo
