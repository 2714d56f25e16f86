/*
 * Turns seeded pseudo-random draws into a word list and into a text with words of such a list
 * planted in it. makeWords fills the list in order, drawing new words or building on entries
 * already there; makeText then takes a finished list and mixes its words into filler. Both use the
 * same two character pools, built once and only read afterwards. One Random is handed by reference
 * through the helpers, so adding, dropping or reordering a single draw changes all the material
 * generated after it. The last two functions convert a finished text into other forms.
 */
#include "bench/generator.h"

#include <QByteArray>
#include <QStringView>
#include <array>

namespace quillora::bench {

namespace {

constexpr std::size_t unifiedCount = 0x9FA6 - 0x4E00; // U+4E00..U+9FA5
constexpr std::size_t poolSize = 3'000;

// Two disjoint pools of Chinese characters spread over the unified ideographs:
// the background of the texts uses the first, words use both.
struct Pools {
    // The pools stay disjoint only while 2 * poolSize is at most unifiedCount (6,000 of 20,902
    // here); beyond that the walk in the constructor comes round to characters already used.
    std::array<char16_t, poolSize> background{};
    std::array<char16_t, poolSize> wordOnly{};
    Pools() {
        // 7919 is prime and does not divide unifiedCount, so i -> i * 7919 mod
        // unifiedCount visits distinct characters.
        for (std::size_t i = 0; i < 2 * poolSize; ++i) {
            // For example, i = 3 gives 23757 mod 20902 = 2855, so U+5927.
            const auto c = static_cast<char16_t>(0x4E00 + (i * 7919) % unifiedCount);
            (i < poolSize ? background[i] : wordOnly[i - poolSize]) = c;
        }
    }
};

const Pools& pools() {
    static const Pools p;
    return p;
}

constexpr std::u16string_view latinWords[] = {
    u"Aqua",      u"Glycerin",    u"Niacinamide", u"Tocopherol", u"Parfum",
    u"Butylene",  u"Glycol",      u"Dimethicone", u"Squalane",   u"Allantoin",
    u"Panthenol", u"Xanthan",     u"Gum",         u"Carbomer",   u"Phenoxyethanol",
    u"Sodium",    u"Hyaluronate", u"Ceramide",    u"Extract",    u"Leaf",
    u"Oil",       u"Water",       u"Acid",        u"Citric",     u"SPF",
    u"PA",        u"UVA",         u"UVB",         u"INCI",       u"ml",
    u"g",         u"Made",        u"in",          u"China",      u"Lot",
    u"EXP"};

constexpr char16_t fullWidthPunctuation[] = {u'，', u'。', u'、', u'；', u'：', u'！',
                                             u'？', u'（', u'）', u'“',  u'”',  u'《',
                                             u'》', u'·',  u'～', u'　'};
constexpr char16_t halfWidthPunctuation[] = {u',', u'.', u';', u':', u'(', u')',
                                             u'%', u'-', u'/', u' ', u'+', u'*'};
constexpr std::u16string_view units[] = {u"ml", u"g", u"%", u"mg", u"kg", u"L"};

char16_t wordCharacter(Random& r) {
    const Pools& p = pools();
    return r.below(2) ? p.background[r.below(poolSize)] : p.wordOnly[r.below(poolSize)];
}

// Picks the length by walking down the weights: a pick of 50 loses 3, then 40, and the remaining 7
// is below 25, so the length is 3. The weights must sum to at least 100, or a high pick would run
// past the array.
std::u16string chineseWord(Random& r) {
    // Lengths 1..8, two to four characters most often.
    static constexpr std::size_t weights[] = {3, 40, 25, 18, 6, 4, 2, 2}; // sums to 100
    std::size_t pick = r.below(100), length = 1;
    while (pick >= weights[length - 1]) {
        pick -= weights[length - 1];
        ++length;
    }
    std::u16string w;
    if (length == 1) {
        // A one-character word of a background character would hit all over
        // the text; real lists hold few of those.
        w.push_back(pools().wordOnly[r.below(poolSize)]);
        return w;
    }
    for (std::size_t i = 0; i < length; ++i)
        w.push_back(wordCharacter(r));
    return w;
}

// Gives 3 to 8 characters, the first of them a capital letter.
std::u16string latinToken(Random& r) {
    static constexpr std::u16string_view upper = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::u16string_view rest = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefxyz";
    std::u16string w;
    w.push_back(upper[r.below(upper.size())]);
    for (std::size_t i = r.between(2, 7); i > 0; --i)
        w.push_back(rest[r.below(rest.size())]);
    return w;
}

// A word nested in `base` or holding it; empty when `base` is too short for
// the kind picked.
std::u16string nestedWord(Random& r, const std::u16string& base) {
    const std::size_t n = base.size();
    switch (r.below(4)) {
    case 0: // prefix
        return n >= 3 ? base.substr(0, r.between(2, n - 1)) : std::u16string();
    case 1: { // suffix
        if (n < 3)
            return {};
        const std::size_t length = r.between(2, n - 1);
        return base.substr(n - length);
    }
    case 2: { // inner part
        if (n < 4)
            return {};
        const std::size_t length = r.between(2, n - 2);
        // Starting at 1 or later and stopping before the last character keeps this from being a
        // prefix or suffix by position. With n = 4 the length is 2 and the start is 1.
        return base.substr(r.between(1, n - length - 1), length);
    }
    default: { // extension
        if (n > 6)
            return {};
        std::u16string w = base;
        // The upper limit keeps the extended word within 8 characters, and n <= 6 leaves room for
        // at least two more.
        for (std::size_t i = r.between(1, 8 - n); i > 0; --i)
            w.push_back(wordCharacter(r));
        return w;
    }
    }
}

} // namespace

std::vector<std::u16string> makeWords(std::size_t count, std::uint64_t seed) {
    Random r(seed * 0x2545F4914F6CDD1Dull + 17);
    std::vector<std::u16string> words;
    words.reserve(count);
    while (words.size() < count) {
        const std::size_t kind = r.below(1000);
        // Repeats and nested words need earlier entries to draw on; until there are ten, those
        // kinds fall through to a fresh Chinese word.
        const bool earlier = words.size() >= 10;
        if (earlier && kind < 5) {
            words.push_back(words[r.below(words.size())]); // listed twice
            continue;
        }
        if (earlier && kind < 125) {
            std::u16string w = nestedWord(r, words[r.below(words.size())]);
            // An empty result means the base did not suit the kind drawn. Falling through then
            // adds a Chinese word, since kind is below 125 here, and so keeps empty entries out of
            // the list.
            if (!w.empty()) {
                words.push_back(std::move(w));
                continue;
            }
        }
        words.push_back(kind >= 940 ? latinToken(r) : chineseWord(r));
    }
    return words;
}

std::u16string makeText(std::size_t utf16Bytes, const std::vector<std::u16string>& words,
                        std::uint64_t seed) {
    Random r(seed * 0x9E3779B97F4A7C15ull + 3);
    // An odd byte count is rounded down to whole code units.
    const std::size_t n = utf16Bytes / 2;
    const Pools& p = pools();
    std::u16string out;
    out.reserve(n);

    // Without a non-empty word, planting is switched off: an empty list has nothing to index, and
    // a list of empty words would keep the loop below retrying without end.
    bool anyWord = false;
    for (const auto& w : words)
        anyWord = anyWord || !w.empty();
    // Uniform in 1 to 429, which averages plantSpacing (215).
    auto gap = [&] { return r.between(1, 2 * plantSpacing - 1); };
    std::size_t nextPlant = anyWord ? gap() : SIZE_MAX;
    std::size_t lineEnd = r.between(30, 200);

    // Drops whatever goes past n, so filler may be cut short at the end while the text comes out
    // at exactly n units.
    auto put = [&](char16_t c) {
        if (out.size() < n)
            out.push_back(c);
    };
    auto putString = [&](std::u16string_view s) {
        for (char16_t c : s)
            put(c);
    };

    while (out.size() < n) {
        // Line ends and plants are checked only between pieces, so a line may overrun its drawn
        // length, but a break never lands inside a planted word.
        if (out.size() >= lineEnd) {
            put(u'\n');
            lineEnd = out.size() + r.between(30, 200);
            continue;
        }
        if (out.size() >= nextPlant) {
            const std::u16string& w = words[r.below(words.size())];
            if (w.empty())
                continue;
            if (out.size() + w.size() > n) {
                nextPlant = SIZE_MAX; // no room left for a whole word
                continue;
            }
            // Appended whole, not through put, because the room was checked above. The next gap
            // counts from the end of this word.
            out += w;
            nextPlant = out.size() + gap();
            continue;
        }
        // The shares are per piece, not per character: 60% Chinese runs, 12% Latin words, 10%
        // numbers, 12% full-width and 6% half-width marks.
        const std::size_t kind = r.below(100);
        if (kind < 60) {
            for (std::size_t i = r.between(2, 24); i > 0; --i)
                put(p.background[r.below(poolSize)]);
        } else if (kind < 72) {
            putString(latinWords[r.below(std::size(latinWords))]);
            put(u' ');
        } else if (kind < 82) {
            for (std::size_t i = r.between(1, 4); i > 0; --i)
                put(static_cast<char16_t>(u'0' + r.below(10)));
            if (r.below(4) == 0) {
                put(u'.');
                put(static_cast<char16_t>(u'0' + r.below(10)));
            }
            if (r.below(2) == 0)
                putString(units[r.below(std::size(units))]);
        } else if (kind < 94) {
            put(fullWidthPunctuation[r.below(std::size(fullWidthPunctuation))]);
        } else {
            put(halfWidthPunctuation[r.below(std::size(halfWidthPunctuation))]);
        }
    }
    return out;
}

// Replaces one code unit with one, so offsets into the text stay valid in the result.
std::u16string editorForm(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c == u'\n')
            c = u'\u2029';
    return out;
}

std::string toUtf8(std::u16string_view text) {
    return QStringView(text.data(), static_cast<qsizetype>(text.size())).toUtf8().toStdString();
}

} // namespace quillora::bench
