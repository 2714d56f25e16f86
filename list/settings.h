#pragma once

#include "jet/error.h"
#include "jet/isolated.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::list {

// The settings file beside the executables, UTF-8 (a BOM at the start is
// accepted), lines ending in LF or CR LF:
//
//   ; a comment (also #)
//   [database]
//   DatabasePassword=the password, byte for byte to the end of the line
//
// Only the line DatabasePassword= in a section [database] is read. Section name
// and key are matched exactly (case-sensitively); spaces and tabs around them
// are ignored. The value is everything after the first '=' up to the end of the
// line, without any unquoting or trimming, so ',' ';' '\' '"' '=', a leading '@'
// and outer spaces are part of the password. When the key appears more than once
// the last line counts.
inline constexpr const char* settingsFileName = "quillora.ini";
// An environment variable of this name, when set to a non-empty value, overrides
// the file.
inline constexpr const char* passwordEnvironmentVariable = "QUILLORA_DATABASE_PASSWORD";

// A settings file is small; a larger file is refused rather than read.
inline constexpr std::size_t settingsSizeLimit = 64 * 1024;
// How long reading the settings file may take, the same budget as reading the
// word list: a file on a stalled mount must not freeze the window.
inline constexpr std::chrono::milliseconds settingsTimeLimit = jet::IsolatedReader::defaultTimeout;

// Where a password came from, so that a refused password is explained by its source.
enum class PasswordOrigin {
    None,         // no setting anywhere: the empty password
    Environment,  // the environment variable
    SettingsFile, // DatabasePassword in the settings file
    Given,        // handed over directly (standard input, a test, a caller)
};

struct PasswordSetting {
    std::string value;
    PasswordOrigin origin = PasswordOrigin::None;
    std::string settingsFile;        // the file that was looked at (None, SettingsFile)
    bool settingsFileExists = false; // whether it existed (None)
};

// The settings file in `programDir`.
std::string settingsFilePath(const std::string& programDir);

// The bytes of the settings file at `path`, or std::nullopt when there is no
// file there. Read without blocking on the open and within `timeLimit`, from a
// regular file of at most settingsSizeLimit bytes; anything else (a named pipe,
// a directory, a device, a larger file, a read that does not finish in time, a
// read error) throws jet::Error(FileUnreadable) with a Chinese message. A read
// that does not finish in time is left to finish in a thread of its own; until
// it does, reading the same file again is refused at once.
std::optional<std::string>
readSettingsFile(const std::string& path, std::chrono::milliseconds timeLimit = settingsTimeLimit);

// The value of DatabasePassword in the [database] section of a settings file's
// text, byte for byte; std::nullopt when the line is absent.
std::optional<std::string> passwordInSettings(std::string_view text);

// `text` (a settings file, possibly empty) with DatabasePassword set to
// `password`: the first DatabasePassword line of [database] is replaced and any
// later ones are dropped; without one, the line is added after the [database]
// header, or a [database] section is appended. Every other line, the BOM and the
// line endings are kept. `password` must hold no line break and no NUL.
std::string withPassword(std::string_view text, std::string_view password);

// `text` (a settings file, possibly empty) with `key` in the section whose
// header is `section` ("[check]") set to `value`, as withPassword sets
// DatabasePassword. `value` must hold no line break and no NUL.
std::string withSetting(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);

// Why `password` cannot be stored in the settings file, as a Chinese sentence;
// std::nullopt when it can.
std::optional<std::string> passwordProblem(std::string_view password);

// Stores `password` in the settings file at `path`, keeping the rest of an
// existing file. Atomic: a temporary file beside it is renamed over it, so the
// file is complete with the old or with the new password, never half written. A
// new file gets mode 0600, an existing file keeps its mode. `path` itself is
// replaced (a symbolic link there is replaced, not followed): callers that want
// to write through a link resolve it first. Throws jet::Error(InvalidData) for a
// password that cannot be stored, jet::Error(FileUnreadable) when the existing
// file cannot be read, jet::Error(WriteFailed) when it cannot be written.
void storePassword(const std::string& path, const std::string& password);
// Stores any setting the same way (see withSetting). Throws jet::Error
// (InvalidData) for a value with a line break or NUL, and as storePassword.
void storeSetting(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value);

// The setting DatabasePassword, read afresh at every call: the environment
// variable when set and not empty, else the settings file in `programDir`, else
// nothing (the empty password, which opens only a database without a password).
// Throws jet::Error(FileUnreadable) when the settings file cannot be read or its
// value is not valid UTF-8. Never logged or shown.
PasswordSetting passwordSetting(const std::string& programDir);

// The value of `key` in the section whose header is `section` ("[database]")
// of a settings file's text, byte for byte as the password is read (see above);
// std::nullopt when the line is absent. When the key appears more than once the
// last line counts.
std::optional<std::string> valueInSettings(std::string_view text, std::string_view section,
                                           std::string_view key);

// passwordSetting(programDir).value.
std::string databasePassword(const std::string& programDir);

// The error to report for `error`, raised while reading `databasePath` with the
// password `setting`: a refused password (ErrorCode::WrongPassword) is explained
// by where it came from (no setting found, and where it was looked for; an empty
// setting; a wrong one); any other error is returned unchanged. The password
// itself never appears.
jet::Error explainedPasswordError(const jet::Error& error, const std::string& databasePath,
                                  const PasswordSetting& setting);

// Where the word database lives: system/check.mdb in `programDir`.
std::string wordDatabasePath(const std::string& programDir);

} // namespace quillora::list
