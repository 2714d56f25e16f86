#include "check/checkrun.h"

#include <algorithm>
#include <utility>

namespace quillora::check {

const Matcher& CheckEngine::matcherFor(const std::vector<Word>& words) {
    const bool same =
        matcher_ &&
        std::equal(words.begin(), words.end(), matcher_->words().begin(), matcher_->words().end(),
                   [](const Word& w, const std::u16string& built) { return w.text == built; });
    if (!same) {
        std::vector<std::u16string> texts;
        texts.reserve(words.size());
        for (const Word& w : words)
            texts.push_back(w.text);
        matcher_ = std::make_unique<Matcher>(std::move(texts));
    }
    return *matcher_;
}

MatchResult CheckEngine::check(const std::vector<Word>& words, std::u16string_view text) {
    return matcherFor(words).scan(text);
}

} // namespace quillora::check
