#pragma once

#include "check/allowed.h"
#include "check/matcher.h"
#include "check/variants.h"
#include "list/store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::check {

// Checks texts against word lists. Building the matcher is the costly part of a
// check, so the engine keeps the last one and builds anew only when the list
// read from the database differs from the one before.
class CheckEngine {
public:
    // The hits of `words` in `text`, without the allowed uses (check/allowed.h),
    // which go to `allowed` when it is given (in text order).
    MatchResult check(const std::vector<list::Word>& words, std::u16string_view text,
                      std::vector<AllowedUse>* allowed = nullptr);

    const Matcher& matcherFor(const std::vector<list::Word>& words);

    // The variants of `words` in `text`, of the kinds in `kinds` (a separate
    // result: the exact check is unchanged by it). The folded list is built anew
    // only when the list or the kinds differ from the last call's.
    std::vector<Variant> variants(const std::vector<list::Word>& words, std::u16string_view text,
                                  VariantKinds kinds);
    const VariantFinder& variantFinderFor(const std::vector<list::Word>& words, VariantKinds kinds);

private:
    std::unique_ptr<Matcher> matcher_;
    std::unique_ptr<VariantFinder> variantFinder_;
};

} // namespace quillora::check
