#pragma once

#include "check/matcher.h"
#include "check/wordstore.h"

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
    MatchResult check(const std::vector<Word>& words, std::u16string_view text);

    const Matcher& matcherFor(const std::vector<Word>& words);

private:
    std::unique_ptr<Matcher> matcher_;
};

} // namespace quillora::check
