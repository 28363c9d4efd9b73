// The user's MP3 player: the program of the desktop's default application for audio/mpeg.
#pragma once

#include <string>
#include <vector>

// The player's program file, or empty when no default is set or its program is missing.
std::string GetMp3PlayerPath();

// The player's whole command (program first, then its fixed arguments; the file
// placeholders dropped), or empty.
std::vector<std::string> GetMp3PlayerCommand();
