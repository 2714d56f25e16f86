#pragma once

// The matching rules, worked through on small cases. One table, run through the
// three paths that count hits: the matcher itself (tests/check), the window's
// check button (tests/ui) and quillora-check (tests/cli). Each runner asserts
// what its path shows: the count, the red units and the last hit.

#include <ostream>
#include <string>
#include <vector>

namespace quillora::testing {

struct MatchingCase {
    const char* name;               // letters and digits only: a test name
    std::vector<std::string> words; // UTF-8, in list order (bh 1, 2, ...)
    std::string text;               // UTF-8; "\n" is a line break (one editor position)
    int hits;
    // '^' under each coloured UTF-16 unit of the editor's text, ' ' elsewhere;
    // a line break inside a hit counts as coloured here (the matcher's view).
    std::string red;
    // The last hit (the last occurrence of the last word, in list order, that
    // has any): what the window selects and quillora-check lists last.
    int lastStart = 0;
    int lastEnd = 0;
    // The allowed uses of each word (its lw, phrases separated by ";"), in
    // list order; none: a list without the column. And how many occurrences
    // they allow (no hits, not red).
    std::vector<std::string> allowedUses{};
    int allowed = 0;
};

// A case in a test's output: its name, not its bytes.
inline void PrintTo(const MatchingCase& c, std::ostream* os) {
    *os << c.name;
}

inline const std::vector<MatchingCase>& matchingCases() {
    static const std::vector<MatchingCase> cases = {
        {"EmptyText", {"最"}, "", 0, "", 0, 0},
        {"EmptyList", {}, "最佳效果", 0, "    ", 0, 0},
        {"ThreeOccurrences", {"美白"}, "美白霜美白乳美白", 3, "^^ ^^ ^^", 6, 8},
        // A word's occurrences never overlap: "aa" is found twice in "aaaa",
        // once in "aaa".
        {"OneWordNeverOverlapsItselfEven", {"aa"}, "aaaa", 2, "^^^^", 2, 4},
        {"OneWordNeverOverlapsItselfOdd", {"aa"}, "aaa", 1, "^^ ", 0, 2},
        // Different words may overlap, and each is counted.
        {"DifferentWordsOverlap", {"abc", "bcd"}, "abcd", 2, "^^^^", 1, 4},
        {"WordInsideAnotherWord", {"最佳", "佳"}, "效果最佳", 2, "  ^^", 3, 4},
        {"OneCharacterInsideTwo", {"佳", "最佳"}, "最佳", 2, "^^", 0, 2},
        {"SameWordTwiceCountsTwice", {"治疗", "治疗"}, "可治疗", 2, " ^^", 1, 3},
        {"EmptyWordMatchesNothing", {"", "a"}, "aba", 2, "^ ^", 2, 3},
        {"CaseCounts", {"SPF"}, "spf", 0, "   ", 0, 0},
        {"NoWholeWordRule", {"ab"}, "cabd", 1, " ^^ ", 1, 3},
        {"AdjacentHitsOfTwoWords", {"ab", "cd"}, "abcdxab", 3, "^^^^ ^^", 2, 4},
        {"LongerWordAfterAFailedOne", {"abab", "bac"}, "ababac", 2, "^^^^^^", 3, 6},
        // Characters outside the BMP take two units each.
        {"AstralCharactersCountTwoUnits",
         {"\xF0\x9F\x98\x80"},
         "x\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
         2,
         " ^^^^",
         3,
         5},
        // A line break is one position (CR LF in a file too).
        {"HitsOnSeveralLines", {"消炎"}, "消炎\n无\n消炎", 2, "^^   ^^", 5, 7},
        {"LineBreakInsideAWord", {"a\nb"}, "a\nb", 1, "^^^", 0, 3},
        // Allowed uses (例外用法): an occurrence inside one of its row's phrases is
        // no hit.
        {"AllowedPhraseBeginsWithTheWord",
         {"第一"},
         "第一次使用，销量第一",
         1,
         "        ^^",
         8,
         10,
         {"第一次"},
         1},
        {"AllowedPhraseHoldsTheWordInside",
         {"正品"},
         "这是正品的",
         0,
         "     ",
         0,
         0,
         {"是正品的"},
         1},
        {"AllowedPhraseEndsWithTheWord", {"佳"}, "最佳，佳", 1, "   ^", 3, 4, {"最佳"}, 1},
        {"SeveralPhrasesOnARow",
         {"第一"},
         "第一时间第一次第一",
         1,
         "       ^^",
         7,
         9,
         {"第一次；第一时间"},
         2},
        // Every occurrence of a phrase counts, overlapping ones too.
        {"OverlappingPhraseOccurrences", {"ab"}, "ababa", 0, "     ", 0, 0, {"aba"}, 2},
        // A word on two rows: each row's own phrases.
        {"AWordOnTwoRowsOneWithPhrases",
         {"第一", "第一"},
         "第一次",
         1,
         "^^ ",
         0,
         2,
         {"第一次", ""},
         1},
        {"APhraseWithoutItsWordAllowsNothing", {"最"}, "最佳品", 1, "^  ", 0, 1, {"佳品"}, 0},
        // A phrase never spans a line break (CR LF in a file too).
        {"APhraseDoesNotSpanALineBreak",
         {"第一"},
         "第一\n次第一次",
         1,
         "^^     ",
         0,
         2,
         {"第一次"},
         1},
        {"PhrasesAreCaseSensitive", {"SPF"}, "SPF30", 1, "^^^  ", 0, 3, {"spf30"}, 0},
    };
    return cases;
}

} // namespace quillora::testing
