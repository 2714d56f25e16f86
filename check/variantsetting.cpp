/*
 * Loads and saves one setting that holds a set of variant kinds as text. Loading goes from file
 * content to raw value to parsed set, and falls back to all kinds when either of the first two is
 * absent.
 */
#include "check/variantsetting.h"

#include "check/variants.h"
#include "jet/error.h"
#include "list/settings.h"
#include "sys/error.h"

#include <stdexcept>

namespace quillora::check {

std::optional<std::string> variantsInSettings(std::string_view text) {
    return list::valueInSettings(text, "[check]", "Variants");
}

VariantKinds variantSetting(const std::string& programDir) {
    const std::string path = list::settingsFilePath(programDir);
    const std::optional<std::string> content = list::readSettingsFile(path);
    if (!content)
        return VariantKinds::all();
    const std::optional<std::string> value = variantsInSettings(*content);
    // Spaces and tabs alone also count as no setting and never reach the parser.
    if (!value || value->find_first_not_of(" \t") == std::string::npos)
        return VariantKinds::all();
    try {
        return parseVariantKinds(*value);
    } catch (const std::invalid_argument& e) {
        // The parser sees only the value, so the path is added here.
        throw jet::Error(jet::ErrorCode::InvalidData, "设置文件" + sys::inQuotes(path) +
                                                          "中 [check] 的 Variants 有误：" +
                                                          e.what());
    }
}

std::string variantSettingValue(VariantKinds kinds) {
    if (kinds == VariantKinds::all())
        return "all";
    if (kinds.empty())
        return "none";
    return variantKindKeys(kinds);
}

void storeVariantSetting(const std::string& programDir, VariantKinds kinds) {
    // Kinds outside all() are dropped first; with them, a full set would not equal all() and would
    // be written as keys.
    list::storeSetting(list::settingsFilePath(programDir), "[check]", "Variants",
                       variantSettingValue(kinds & VariantKinds::all()));
}

} // namespace quillora::check
