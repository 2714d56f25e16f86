#pragma once

// The setting Variants in the section [check] of the settings file (see
// list/settings.h for the file): which kinds of variants the check looks for
// (see parseVariantKinds in check/variants.h):
//
//   [check]
//   Variants=all                 (the default; also without the line or the file)
//   Variants=none                (no variants)
//   Variants=space,width,case    (these kinds only)
//
// Section and key are matched exactly, like DatabasePassword; an empty value
// counts as no setting.

#include "check/fold.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillora::check {

// The value of Variants in the [check] section of a settings file's text, as it
// stands; std::nullopt when the line is absent.
std::optional<std::string> variantsInSettings(std::string_view text);

// The setting Variants from the settings file in `programDir`, read afresh at
// every call; all kinds without the setting. Throws jet::Error(FileUnreadable)
// when the settings file cannot be read, jet::Error(InvalidData) with a Chinese
// message naming the file and the unknown kind when the value is not understood.
VariantKinds variantSetting(const std::string& programDir);

// The value of Variants that gives `kinds`: "all", "none" or their keys.
std::string variantSettingValue(VariantKinds kinds);

// Writes Variants=variantSettingValue(kinds) into the settings file in
// `programDir`, keeping the rest of the file (list::storeSetting).
void storeVariantSetting(const std::string& programDir, VariantKinds kinds);

} // namespace quillora::check
