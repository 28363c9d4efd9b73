// The names and addresses that quillet shows: its title, its maker, its home page and the
// maker's support address.
#pragma once

inline constexpr const char* kAppTitle = "MP3 Quillet! Digital";
inline constexpr const char* kMakerName = "Morvane Software";
inline constexpr const char* kHomePage = "https://www.morvane-software.example/quillet/";
inline constexpr const char* kSupportEMail = "support@morvane-software.example";
