#include "check/checkrun.h"

namespace quillora::check {

const Matcher& CheckEngine::matcherFor(const std::vector<Word>& words) {
    std::vector<std::u16string> texts;
    texts.reserve(words.size());
    for (const Word& w : words)
        texts.push_back(w.text);
    if (!matcher_ || !matcher_->builtFrom(texts))
        matcher_ = std::make_unique<Matcher>(texts);
    return *matcher_;
}

MatchResult CheckEngine::check(const std::vector<Word>& words, std::u16string_view text) {
    return matcherFor(words).scan(text);
}

} // namespace quillora::check
