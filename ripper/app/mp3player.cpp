/*
 * Follows the desktop's default for audio/mpeg from application id to desktop file to command, and
 * gives nothing as soon as one step fails.
 */
#include "ripper/app/mp3player.h"

#include "platform/ui/desktopapps.h"

std::vector<std::string> GetMp3PlayerCommand() {
  const std::string id = ui::DefaultApplicationFor("audio/mpeg");
  if (id.empty()) return {};
  std::vector<std::string> command = ui::DesktopEntryCommand(ui::FindDesktopFile(id));
  if (command.empty()) return {};
  // A bare program name becomes a file here.
  command[0] = ui::ResolveProgram(command[0]);
  if (command[0].empty()) return {};
  return command;
}

std::string GetMp3PlayerPath() {
  const std::vector<std::string> command = GetMp3PlayerCommand();
  return command.empty() ? std::string() : command[0];
}
