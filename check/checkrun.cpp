/*
 * Runs the exact check and the variant search over a text, and takes allowed uses out of the exact
 * hits. Both ways of checking share withoutAllowed: ListCheck prepares its matcher and finder once
 * at construction, while CheckEngine compares the list on each call and rebuilds when the texts,
 * or for variants the kinds, differ. Variants are a separate result that the rows' phrases do not
 * filter.
 */
#include "check/checkrun.h"

#include <algorithm>
#include <utility>

namespace quillora::check {

namespace {

// Texts and their order count, and lists of unequal length differ. A change to a row's phrases
// alone keeps the cached matcher, which is built from the texts only.
bool sameList(const std::vector<list::Word>& words, const std::vector<std::u16string>& built) {
    return std::equal(words.begin(), words.end(), built.begin(), built.end(),
                      [](const list::Word& w, const std::u16string& b) { return w.text == b; });
}

std::vector<std::u16string> texts(const std::vector<list::Word>& words) {
    std::vector<std::u16string> out;
    out.reserve(words.size());
    for (const list::Word& w : words)
        out.push_back(w.text);
    return out;
}

// The hits of `found` (a scan of `text` with `words`) that are no allowed uses;
// those go to `allowed` when it is given. `allows`: whether any word of the
// list has allowed uses (without any, the scan is the check).
MatchResult withoutAllowed(const std::vector<list::Word>& words, bool allows,
                           std::u16string_view text, MatchResult found,
                           std::vector<AllowedUse>* allowed) {
    // Cleared before the early returns, so a caller reusing its vector sees no uses from an
    // earlier text.
    if (allowed)
        allowed->clear();
    if (!allows)
        return found;
    std::vector<AllowedUse> uses = allowedUses(words, text, found);
    if (uses.empty())
        return found;
    std::vector<Hit> dropped;
    dropped.reserve(uses.size());
    // The hits to drop are copied out because the uses themselves may be moved to the caller
    // below.
    for (const AllowedUse& u : uses)
        dropped.push_back(Hit{u.word, u.start, u.length});
    MatchResult hits = found.without(std::move(dropped));
    if (allowed)
        *allowed = std::move(uses);
    return hits;
}

} // namespace

ListCheck::ListCheck(const std::vector<list::Word>& words, VariantKinds kinds)
    : words_(words), allows_(anyAllowedUses(words)), matcher_(texts(words)),
      variantFinder_(kinds.empty() ? nullptr
                                   : std::make_unique<VariantFinder>(texts(words), kinds)) {}

MatchResult ListCheck::check(std::u16string_view text, std::vector<AllowedUse>* allowed) const {
    return withoutAllowed(words_, allows_, text, matcher_.scan(text), allowed);
}

std::vector<Variant> ListCheck::variants(std::u16string_view text) const {
    return variantFinder_ ? variantFinder_->find(text) : std::vector<Variant>();
}

// The reference holds until a call with a different list replaces the matcher.
const Matcher& CheckEngine::matcherFor(const std::vector<list::Word>& words) {
    if (!matcher_ || !sameList(words, matcher_->words()))
        matcher_ = std::make_unique<Matcher>(texts(words));
    return *matcher_;
}

const VariantFinder& CheckEngine::variantFinderFor(const std::vector<list::Word>& words,
                                                   VariantKinds kinds) {
    if (!variantFinder_ || variantFinder_->kinds() != kinds ||
        !sameList(words, variantFinder_->words()))
        variantFinder_ = std::make_unique<VariantFinder>(texts(words), kinds);
    return *variantFinder_;
}

std::vector<Variant> CheckEngine::variants(const std::vector<list::Word>& words,
                                           std::u16string_view text, VariantKinds kinds) {
    return variantFinderFor(words, kinds).find(text);
}

MatchResult CheckEngine::check(const std::vector<list::Word>& words, std::u16string_view text,
                               std::vector<AllowedUse>* allowed) {
    // Whether there are phrases is determined anew here, because they can change while the cached
    // matcher stays.
    return withoutAllowed(words, anyAllowedUses(words), text, matcherFor(words).scan(text),
                          allowed);
}

} // namespace quillora::check
