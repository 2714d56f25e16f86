#include "check/checkrun.h"

namespace quillora::check {

std::string completionMessage(std::int64_t hitCount) {
    return hitCount == 0 ? "查找完成,未发现违禁词汇！" : "欢迎使用本系统正式版，查询已经完成！";
}

std::string resultLine(std::int64_t hitCount) {
    return "系统共查出违禁词汇 " + std::to_string(hitCount) + " 个";
}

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
