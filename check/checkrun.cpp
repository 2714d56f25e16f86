#include "check/checkrun.h"

#include <algorithm>
#include <utility>

namespace quillora::check {

namespace {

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

} // namespace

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
    MatchResult found = matcherFor(words).scan(text);
    if (allowed)
        allowed->clear();
    std::vector<AllowedUse> uses = allowedUses(words, text, found); // none without lw
    if (uses.empty())
        return found;
    std::vector<Hit> dropped;
    dropped.reserve(uses.size());
    for (const AllowedUse& u : uses)
        dropped.push_back(Hit{u.word, u.start, u.length});
    MatchResult hits = found.without(std::move(dropped));
    if (allowed)
        *allowed = std::move(uses);
    return hits;
}

} // namespace quillora::check
