#pragma once

// Allowed uses (例外用法): where a word of the list is used in a phrase its
// row allows, it is no finding.
//
// The hits are found as the matcher finds them (each row in list order, its
// non-overlapping occurrences from the left, case-sensitive, in the editor's
// units). An occurrence of row r's word at [p, p+L) is an allowed use when an
// occurrence of one of row r's phrases (list::Word::allowedUses; every
// occurrence counts, overlapping ones too; literal and case-sensitive like the
// words) spans [q, q+M) with q <= p and p+L <= q+M. The phrases are per row: a
// word listed on two rows is allowed only by its own row's phrases there. A
// phrase that does not contain its word never covers it. An allowed use is not
// a hit: not counted, not red, not walked as a hit; it is reported apart.
//
// Worked examples (row: word / phrases; text → hits, allowed uses):
//   第一 / 第一次            "第一次使用，销量第一"  → 第一 at 8;  第一 at 0 (in 第一次)
//   第一 / 第一次；第一时间  "第一时间第一次"        → none;      第一 at 0 and 4
//   第一 / 同一第一          "第一第一"              → 第一 at 0 and 2 (no phrase occurs)
//   正品 / 是正品            "是正品，正品"          → 正品 at 4;  正品 at 1
//   aa / xaax                "xaaxaa"                → aa at 4;    aa at 1
//   第一 on row 1 / 第一次, and on row 2 without phrases, "第一次"
//                                                     → row 2's 第一 at 0; row 1's 第一 at 0
//   最 / 佳品                 "最佳品"               → 最 at 0 (the phrase does not contain 最)

#include "check/matcher.h"
#include "list/store.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quillora::check {

// One allowed use: the occurrence of the word that the phrase covers.
struct AllowedUse {
    std::uint32_t word = 0; // index of the word in the list
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t phrase = 0; // index into that word's allowedUses
    Range phraseAt;           // where that phrase occurs around it
    friend bool operator==(const AllowedUse&, const AllowedUse&) = default;
};

// Whether any word of `words` has allowed uses; without any, a check is the
// matcher's scan and nothing more.
bool anyAllowedUses(const std::vector<list::Word>& words);

// The hits of `found` (a scan of `text` with `words`) that are allowed uses, in
// text order (start ascending, then list order).
std::vector<AllowedUse> allowedUses(const std::vector<list::Word>& words, std::u16string_view text,
                                    const MatchResult& found);

} // namespace quillora::check
