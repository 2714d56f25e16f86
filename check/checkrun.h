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

// A list made ready to check many texts with: its matcher and, when variant
// kinds are given, its folded list, each built once per read of the list.
// Immutable once built, so any number of threads may check with one at the
// same time; `words` must outlive it.
class ListCheck {
public:
    ListCheck(const std::vector<list::Word>& words, VariantKinds kinds);

    // As CheckEngine::check and CheckEngine::variants, without comparing the
    // list anew for each text.
    MatchResult check(std::u16string_view text, std::vector<AllowedUse>* allowed = nullptr) const;
    std::vector<Variant> variants(std::u16string_view text) const;

    const Matcher& matcher() const { return matcher_; }

private:
    const std::vector<list::Word>& words_;
    bool allows_; // whether any word has allowed uses
    Matcher matcher_;
    std::unique_ptr<const VariantFinder> variantFinder_; // none without kinds
};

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
