#pragma once

#include <string>

namespace quillora::check {

// The settings file beside the executables, an INI file read with QSettings:
//   [database]
//   DatabasePassword=...
inline constexpr const char* settingsFileName = "quillora.ini";
// An environment variable of this name overrides the file.
inline constexpr const char* passwordEnvironmentVariable = "QUILLORA_DATABASE_PASSWORD";

// The setting DatabasePassword, read afresh at every call: the environment
// variable when set, else the settings file in `programDir`, else empty (which
// opens only a database without a password). Never logged or shown.
std::string databasePassword(const std::string& programDir);

// Where the word database lives: system/check.mdb in `programDir`.
std::string wordDatabasePath(const std::string& programDir);

} // namespace quillora::check
