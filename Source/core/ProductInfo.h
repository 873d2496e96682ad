#pragma once

// Product constants, UTF-8.
inline constexpr const char* kAppTitle = "Quenfor";   // shown to the user
inline constexpr const char* kAppName = "Quenfor";    // names the per-user data folder
inline constexpr const char* kAppVersion = "0.2.0";
