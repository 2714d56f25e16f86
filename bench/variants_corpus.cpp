/*
 * Builds labels with altered spellings of listed words planted at known places, then measures how
 * many of them a variant finder reports and what else it reports. Each planting is recorded with
 * its kind, word, start and length in UTF-16 units, and scoring compares the finder's results with
 * these records. The random choices come from seeded generators drawn in a fixed order, so one
 * more draw anywhere changes the plantings after it.
 */
#include "bench/variants_corpus.h"

#include "bench/generator.h"
#include "check/ideographs.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <opencc/SimpleConverter.hpp>
#include <optional>
#include <sstream>

namespace quillora::bench {

namespace {

using check::VariantKind;

// Covers the main block, Extension A and the ideographs of the supplementary planes; the
// compatibility ideographs at U+F900 are left out. A lone UTF-16 surrogate lies outside all three
// ranges.
bool isHan(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x20000 && c <= 0x323AF);
}

// The forms are edited as code points, so that an insertion or a reversal cannot tear a surrogate
// pair apart.
std::u32string toUtf32(std::u16string_view s) {
    const QList<uint> units = QStringView(s.data(), static_cast<qsizetype>(s.size())).toUcs4();
    return std::u32string(units.begin(), units.end());
}

std::u16string toUtf16(std::u32string_view s) {
    return QString::fromUcs4(s.data(), static_cast<qsizetype>(s.size())).toStdU16String();
}

// Unified ideograph -> the look-alike characters that stand for it.
const std::map<char32_t, std::vector<char32_t>>& lookAlikes() {
    // Turns check::foldIdeograph round: every character of the three blocks that folds to
    // something else is filed under its target, so one ideograph can have several look-alikes.
    // Built once, on first use.
    static const auto table = [] {
        std::map<char32_t, std::vector<char32_t>> t;
        const std::pair<char32_t, char32_t> blocks[] = {
            {0x2E80, 0x2FDF}, {0xF900, 0xFAFF}, {0x2F800, 0x2FA1F}};
        for (const auto& [first, last] : blocks)
            for (char32_t c = first; c <= last; ++c)
                if (const char32_t to = check::foldIdeograph(c); to != c)
                    t[to].push_back(c);
        return t;
    }();
    return table;
}

// An interior position of `w` (between code points i - 1 and i) where `fits`
// holds for both neighbours, picked at random; 0 when there is none.
template <typename Fits> std::size_t interior(const std::u32string& w, Random& r, Fits fits) {
    std::vector<std::size_t> at;
    // Starting at 1 keeps 0 free to mean "none"; a word of a single code point has no interior.
    for (std::size_t i = 1; i < w.size(); ++i)
        if (fits(w[i - 1]) && fits(w[i]))
            at.push_back(i);
    return at.empty() ? 0 : at[r.below(at.size())];
}

bool isWordCharacter(char32_t c) {
    // The range test comes first because std::isalnum is defined only for unsigned char values and
    // EOF.
    return isHan(c) || (c < 0x80 && std::isalnum(static_cast<int>(c)));
}

// `word` written in another form of `kind`, or nothing when the word has no
// such form.
std::optional<std::u16string> variantForm(const std::u16string& word, VariantKind kind, Random& r,
                                          opencc::SimpleConverter& toTraditional) {
    // Whether a form exists must depend on the word alone, never on the draws from `r`:
    // makeVariantCorpus tests a word with one generator and later writes the form with another,
    // without testing again.
    std::u32string w = toUtf32(word);
    switch (kind) {
    case VariantKind::Space: {
        static constexpr std::u32string_view gaps[] = {U"\n",     U"\r\n", U" ",      U"\u3000",
                                                       U"\u00A0", U"\t",   U"\u2029", U" \n"};
        const std::size_t i = interior(w, r, isWordCharacter);
        if (!i)
            return std::nullopt;
        // Inserted as a string, since some gaps are two characters long.
        w.insert(i, gaps[r.below(std::size(gaps))]);
        break;
    }
    case VariantKind::Invisible: {
        static constexpr char32_t invisible[] = {0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF,
                                                 0x00AD, 0x200E, 0x200F, 0xFE0F};
        // Any neighbours will do here, so only words shorter than two code points have no such
        // form.
        const std::size_t i = interior(w, r, [](char32_t) { return true; });
        if (!i)
            return std::nullopt;
        w.insert(w.begin() + static_cast<std::ptrdiff_t>(i),
                 invisible[r.below(std::size(invisible))]);
        break;
    }
    case VariantKind::Width: {
        bool changed = false;
        for (char32_t& c : w)
            if (c > 0x20 && c < 0x7F) {
                // The fullwidth forms lie 0xFEE0 above ASCII: 'A' (0x41) becomes U+FF21. The space
                // is excluded above because its wide counterpart, U+3000, does not follow that
                // offset.
                c += 0xFEE0;
                changed = true;
            }
        if (!changed)
            return std::nullopt;
        break;
    }
    case VariantKind::Case: {
        const std::u32string before = w;
        const bool lower = r.below(2) == 0;
        for (char32_t& c : w)
            if (c < 0x80 && std::isalpha(static_cast<int>(c)))
                c = static_cast<char32_t>(lower ? std::tolower(static_cast<int>(c))
                                                : std::toupper(static_cast<int>(c)));
        // Without this second pass "ABC" would have a form only when lower case is drawn; with it,
        // every word holding an ASCII letter has one.
        if (w == before) // already all in that case: the other one
            for (char32_t& c : w)
                if (c < 0x80 && std::isalpha(static_cast<int>(c)))
                    c = static_cast<char32_t>(lower ? std::toupper(static_cast<int>(c))
                                                    : std::tolower(static_cast<int>(c)));
        if (w == before)
            return std::nullopt;
        break;
    }
    case VariantKind::Traditional: {
        // The whole word is converted at once, not character by character, because OpenCC also
        // matches phrases. A word that comes back unchanged has no form of this kind.
        const std::string converted = toTraditional.Convert(toUtf8(word));
        const std::u16string t =
            QString::fromUtf8(converted.data(), static_cast<qsizetype>(converted.size()))
                .toStdU16String();
        if (t == word)
            return std::nullopt;
        return t;
    }
    case VariantKind::Radical: {
        // Only one of the characters that have a look-alike is replaced; the rest of the word
        // stays as it is.
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < w.size(); ++i)
            if (lookAlikes().count(w[i]))
                at.push_back(i);
        if (at.empty())
            return std::nullopt;
        const std::size_t i = at[r.below(at.size())];
        const std::vector<char32_t>& forms = lookAlikes().at(w[i]);
        w[i] = forms[r.below(forms.size())];
        break;
    }
    case VariantKind::Mark: {
        static constexpr char32_t marks[] = {U'-', U'·', U'*', U'/', U'－', U'＊', U'／', U'~',
                                             U'_', U'+', U'#', U'★', U'•',  U'—',  U'|',  U'&'};
        // Both neighbours must be ideographs, so "AB" never becomes "A-B".
        const std::size_t i = interior(w, r, isHan);
        if (!i)
            return std::nullopt;
        w.insert(w.begin() + static_cast<std::ptrdiff_t>(i), marks[r.below(std::size(marks))]);
        break;
    }
    case VariantKind::Bidi: {
        // Written backwards inside a right-to-left override, so that it is
        // shown the right way round.
        const std::u32string backwards(w.rbegin(), w.rend());
        // Words that read the same both ways, single characters among them, would not differ from
        // the original.
        if (backwards == w)
            return std::nullopt;
        w = U"\u202E" + backwards + U"\u202C";
        break;
    }
    case VariantKind::Ocr:
        // Not a written form: disputed readings come from recognition, not text.
        return std::nullopt;
    }
    return toUtf16(w);
}

// The position of `k` in check::variantKinds, which is also its slot in VariantScore::kinds. A
// kind absent from that list would give an index one past its end; the planted kinds are taken
// from the list itself.
std::size_t kindIndex(VariantKind k) {
    return static_cast<std::size_t>(
        std::find(std::begin(check::variantKinds), std::end(check::variantKinds), k) -
        std::begin(check::variantKinds));
}

} // namespace

VariantCorpus makeVariantCorpus(std::size_t labelsPerKind, std::size_t cleanLabels,
                                std::size_t perLabel, std::size_t labelBytes, std::size_t listSize,
                                std::uint64_t seed) {
    VariantCorpus corpus;
    // The generator draws its characters from the whole block of unified
    // ideographs, traditional ones among them; labels and lists here are in
    // simplified characters, as on the market the check is for.
    opencc::SimpleConverter toTraditional("s2t.json"), toSimplified("t2s.json");
    auto simplified = [&](const std::u16string& text) {
        const std::string s = toSimplified.Convert(toUtf8(text));
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdU16String();
    };
    for (std::u16string& w : makeWords(listSize, seed))
        corpus.words.push_back(simplified(w));
    Random r(seed * 0xD1B54A32D192ED03ull + 11);
    // Each label takes the next seed: with seed 1 the texts use 1001, 1002 and so on, with seed 2
    // they start at 2001, so neighbouring seeds share no text seed up to 1000 labels.
    std::uint64_t textSeed = seed * 1000;

    for (const VariantKind kind : check::variantKinds) {
        // The words that have a form of this kind.
        std::vector<std::uint32_t> eligible;
        for (std::uint32_t w = 0; w < corpus.words.size(); ++w) {
            // A generator of its own, so that testing the words takes no draws from `r`.
            Random probe(w + 1);
            if (variantForm(corpus.words[w], kind, probe, toTraditional))
                eligible.push_back(w);
        }
        for (std::size_t l = 0; l < labelsPerKind; ++l) {
            const std::u16string base = simplified(makeText(labelBytes, corpus.words, ++textSeed));
            // Places between two Chinese characters, far apart.
            std::vector<std::size_t> places;
            // Neighbouring places lie more than half an even share apart: for 1000 units and
            // perLabel 4 that is 1000 / 5 / 2 = 100, so at least 101 units. Surrogates fail isHan,
            // so no place falls inside a pair.
            for (std::size_t i = 1; i < base.size(); ++i)
                if (isHan(base[i - 1]) && isHan(base[i]) &&
                    (places.empty() || i - places.back() > base.size() / (perLabel + 1) / 2))
                    places.push_back(i);
            std::vector<std::size_t> chosen;
            // Each k draws from its own slice of the places: with 9 places and perLabel 4 the
            // slices start at 0, 2, 4 and 6 and are 2 long. When no word has a form of this kind,
            // nothing is chosen and the label stays the plain base text.
            for (std::size_t k = 0; k < perLabel && !places.empty() && !eligible.empty(); ++k)
                chosen.push_back(
                    places[(k * places.size()) / perLabel +
                           r.below(std::max<std::size_t>(1, places.size() / perLabel))]);
            std::sort(chosen.begin(), chosen.end());
            // Repeats come up when there are fewer places than perLabel: 2 places and perLabel 4
            // give the indices 0, 0, 1, 1, which leaves two plantings.
            chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
            VariantLabel label;
            std::size_t from = 0;
            for (const std::size_t at : chosen) {
                label.text.append(base, from, at - from);
                const std::uint32_t w = eligible[r.below(eligible.size())];
                // Dereferenced without a test because `eligible` holds only words for which this
                // kind has a form.
                const std::u16string form = *variantForm(corpus.words[w], kind, r, toTraditional);
                // An override's controls stay outside the variant: it spans the
                // characters shown.
                const std::uint32_t controls = kind == VariantKind::Bidi ? 1 : 0;
                // Must run before the form is appended, as the current length of the text is where
                // the form will start. With 100 units so far, a four-unit word in an override
                // makes a form of 6 and is recorded as start 101, length 4.
                label.planted.push_back({kind, w,
                                         static_cast<std::uint32_t>(label.text.size()) + controls,
                                         static_cast<std::uint32_t>(form.size()) - 2 * controls});
                label.text += form;
                from = at;
            }
            label.text.append(base, from);
            corpus.planted.push_back(std::move(label));
        }
    }
    // The text seeds run on from the planted labels, so a clean label does not reuse the seed of
    // one of their base texts.
    for (std::size_t l = 0; l < cleanLabels; ++l)
        corpus.clean.push_back(simplified(makeText(labelBytes, corpus.words, ++textSeed)));
    return corpus;
}

// Recall is counted per planting, stray reports per found variant. The counters take in
// everything, while the lists of examples stop at 20 missed and 60 spurious.
VariantScore scoreVariants(const VariantCorpus& corpus, const check::VariantFinder& finder) {
    VariantScore score;
    auto describe = [&](std::u16string_view text, const check::Variant& v) {
        return check::visibleForm(text.substr(v.start, v.length)) + " -> " +
               toUtf8(corpus.words[v.word]) + " (" + check::variantKindNames(v.kinds) + ")";
    };
    for (const VariantLabel& label : corpus.planted) {
        const std::vector<check::Variant> found = finder.find(label.text);
        for (const PlantedVariant& p : label.planted) {
            VariantScore::PerKind& k = score.kinds[kindIndex(p.kind)];
            ++k.planted;
            // A hit needs the exact span and the planted kind among the kinds reported. The words
            // are compared by their text, not by index, since two list entries can become the same
            // word once simplified.
            const bool hit = std::any_of(found.begin(), found.end(), [&](const check::Variant& v) {
                return v.start == p.start && v.length == p.length &&
                       corpus.words[v.word] == corpus.words[p.word] && v.kinds.has(p.kind);
            });
            if (hit)
                ++k.found;
            else if (score.missed.size() < 20)
                score.missed.push_back(
                    check::visibleForm(std::u16string_view(label.text).substr(p.start, p.length)) +
                    " -> " + toUtf8(corpus.words[p.word]) + " (" + check::variantKindName(p.kind) +
                    ")");
        }
        for (const check::Variant& v : found) {
            // Any overlap with a planting counts as near: for one at 100 to 103, a report starting
            // at 103 is near and one starting at 104 is stray. A report with the wrong span can
            // therefore be neither a hit nor a stray.
            const bool near = std::any_of(
                label.planted.begin(), label.planted.end(), [&](const PlantedVariant& p) {
                    return v.start < p.start + p.length && p.start < v.start + v.length;
                });
            if (!near) {
                ++score.stray;
                if (score.spurious.size() < 60)
                    score.spurious.push_back(describe(label.text, v));
            }
        }
    }
    for (const std::u16string& text : corpus.clean) {
        ++score.cleanLabels;
        for (const check::Variant& v : finder.find(text)) {
            ++score.cleanVariants;
            // The 60 places are shared with the stray variants listed above, so those can crowd
            // out examples from clean labels.
            if (score.spurious.size() < 60)
                score.spurious.push_back(describe(text, v));
        }
    }
    return score;
}

// Writes a Markdown table with one row per kind, then the totals and the collected examples. Rows
// follow check::variantKinds, the order kindIndex counts by.
std::string variantScoreTable(const VariantScore& score) {
    std::ostringstream out;
    out << "| kind | planted | found | recall |\n|---|---:|---:|---:|\n";
    for (std::size_t i = 0; i < std::size(check::variantKinds); ++i) {
        const auto& k = score.kinds[i];
        char recall[32];
        // 3 found of 4 planted prints as "75.00 %"; a kind with nothing planted prints 0.00
        // instead of dividing by zero.
        std::snprintf(recall, sizeof recall, "%.2f %%",
                      k.planted
                          ? 100.0 * static_cast<double>(k.found) / static_cast<double>(k.planted)
                          : 0.0);
        out << "| " << check::variantKindName(check::variantKinds[i]) << " | " << k.planted << " | "
            << k.found << " | " << recall << " |\n";
    }
    char perClean[32];
    // Four decimals keep a low rate visible: 1 variant on 400 labels prints as 0.0025.
    std::snprintf(perClean, sizeof perClean, "%.4f",
                  score.cleanLabels ? static_cast<double>(score.cleanVariants) /
                                          static_cast<double>(score.cleanLabels)
                                    : 0.0);
    out << "\nvariants away from the planted ones: " << score.stray << "\n"
        << "clean labels: " << score.cleanLabels << ", variants on them: " << score.cleanVariants
        << " (" << perClean << " per label)\n";
    for (const std::string& m : score.missed)
        out << "missed: " << m << "\n";
    for (const std::string& s : score.spurious)
        out << "spurious: " << s << "\n";
    return out.str();
}

} // namespace quillora::bench
