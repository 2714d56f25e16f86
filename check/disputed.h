#pragma once

// Disputed readings of recognised artwork: where the readings of a recognised
// line differ and another reading holds a list word that the reading taken does
// not hold there, the word is a variant of kind Ocr ("图像识别有歧义") over the
// part of the taken text that the other reading read differently, so that a
// word the recognition may have misread is never silently dropped.
//
// Example: the line was taken as "本品祛瘟淡斑" and read once more as
// "本品祛痘淡斑": with 祛痘 on the list, 祛瘟 is a variant of 祛痘 of kind Ocr.
// A reading that holds a word where the taken text holds it too (a hit of the
// exact check overlapping the place) gives no variant.

#include "check/matcher.h"
#include "check/variants.h"
#include "sys/utf8.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillora::check {

// A recognised line: the reading taken, as it stands in the checked text, and
// the other readings (UTF-16).
struct DisputedLine {
    std::u16string taken;
    std::vector<std::u16string> others;
};

// The recognised lines of `pages`, in page order: any pages whose `lines` have
// `text` and `alternatives` in UTF-8 (the artwork extraction's), so that the
// check needs nothing of the extraction but its lines. Text that is not UTF-8
// (never the extraction's) is passed over.
template <typename Pages> std::vector<DisputedLine> disputedLinesOf(const Pages& pages) {
    std::vector<DisputedLine> lines;
    for (const auto& page : pages)
        for (const auto& line : page.lines) {
            const auto taken = sys::utf8::toUtf16(line.text);
            if (!taken)
                continue;
            DisputedLine& d = lines.emplace_back();
            d.taken = *taken;
            for (const std::string& other : line.alternatives)
                if (const auto units = sys::utf8::toUtf16(other))
                    d.others.push_back(*units);
        }
    return lines;
}

// The variants of kind Ocr of `matcher`'s list in `text`, in text order (by
// start, the longer first, then list order). `lines` are the recognised lines
// in the order they stand in `text`; each is looked for after the one before
// (a line not found, as one whose end was joined to the next, is passed over).
// Within a line, the other reading is aligned with the taken one character by
// character (least edits); a list word in the other reading maps to the taken
// characters aligned with it, and is a variant unless the taken text there is
// the word itself or the taken line has a hit of the word overlapping them.
std::vector<Variant> disputedReadings(const Matcher& matcher, std::u16string_view text,
                                      const std::vector<DisputedLine>& lines);

// Adds `more` to `variants`, keeping the order of VariantFinder::find (by
// start, the longer first, then list order).
void addVariants(std::vector<Variant>& variants, std::vector<Variant> more);

} // namespace quillora::check
