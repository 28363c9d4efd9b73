// The per-user settings of a program: string values by application, section and key, in
// the registry store (platform/win/registry.h) under the current user, where such
// programs keep them ("Software\VB and VBA Program Settings\<app>\<section>").
#pragma once

#include <string>

// The stored text, or Default when the key (or its section) is missing or unreadable.
std::string GetSetting(const std::string& AppName, const std::string& Section,
                       const std::string& Key, const std::string& Default = "");
// Writes the text; a store that cannot be written keeps its old value, silently.
void SaveSetting(const std::string& AppName, const std::string& Section, const std::string& Key,
                 const std::string& Setting);
