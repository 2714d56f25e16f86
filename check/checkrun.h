#pragma once

#include "check/matcher.h"
#include "check/wordstore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::check {

// The message shown when a check has finished, chosen by its hit count (UTF-8).
std::string completionMessage(std::int64_t hitCount);

// The result line written under the editor after a check (UTF-8).
std::string resultLine(std::int64_t hitCount);

// Checks texts against word lists. Building the matcher is the costly part of a
// check, so the engine keeps the last one and builds anew only when the list
// read from the database differs from the one before.
class CheckEngine {
public:
    MatchResult check(const std::vector<Word>& words, std::u16string_view text);

    const Matcher& matcherFor(const std::vector<Word>& words);

private:
    std::unique_ptr<Matcher> matcher_;
};

} // namespace quillora::check
