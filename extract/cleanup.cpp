// The clean-up of extracted text (see cleanup.h).

#include "extract/cleanup.h"

#include "check/ideographs.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace quillora::extract::cleanup {

namespace {

bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
           c == 0x3000 || c == 0xA0 || (c >= 0x2000 && c <= 0x200B);
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (const auto c = sys::utf8::next(text, i)) {
            out += *c;
        } else {
            out += U'\uFFFD';
            ++i;
        }
    }
    return out;
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (const char32_t c : text)
        sys::utf8::append(out, c);
    return out;
}

bool isLatinLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F);
}

bool isAsciiPunctuation(char32_t c) {
    return c == ':' || c == ';' || c == ',' || c == '.' || c == '!' || c == '?' || c == '(' ||
           c == ')';
}

// Whether white space between `a` and `b` goes (see normaliseLine).
bool spaceDropped(char32_t a, char32_t b);

} // namespace

bool isCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FDF) || // radicals
           (c >= 0x3000 && c <= 0x303F) || // CJK symbols and punctuation
           (c >= 0x3040 && c <= 0x31FF) || // kana, bopomofo, strokes
           (c >= 0x3400 && c <= 0x4DBF) || // extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) || // compatibility ideographs
           (c >= 0xFE30 && c <= 0xFE4F) || // CJK compatibility forms
           (c >= 0xFF01 && c <= 0xFF0F) || // fullwidth punctuation ！＂…／
           (c >= 0xFF1A && c <= 0xFF20) || // ：；＜＝＞？＠
           (c >= 0xFF3B && c <= 0xFF40) || // ［＼］＾＿｀
           (c >= 0xFF5B && c <= 0xFF65) || // ｛｜｝～ and halfwidth CJK punctuation
           c == 0x2014 || c == 0x2026 ||   // — …
           c == 0x201C || c == 0x201D ||   // “ ”
           c == 0x2018 || c == 0x2019 ||   // ‘ ’
           c == 0x00B7 ||                  // ·
           (c >= 0x20000 && c <= 0x323AF); // extensions B and later
}

std::string fold(std::string_view text) {
    std::u32string s = decode(text);
    for (char32_t& c : s) {
        if (c < 0x20 && c != '\n' && c != '\t')
            c = ' ';
        else if (c == 0x7F || (c >= 0x80 && c < 0xA0))
            c = ' ';
        else
            c = check::foldIdeograph(c);
    }
    return encode(s);
}

namespace {

bool spaceDropped(char32_t a, char32_t b) {
    return (isCjk(a) && (isCjk(b) || isAsciiPunctuation(b))) || (isCjk(b) && isAsciiPunctuation(a));
}

} // namespace

std::string normaliseLine(std::string_view line) {
    const std::u32string s = decode(line);
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (!isSpace(s[i])) {
            out += s[i++];
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && isSpace(s[j]))
            ++j;
        // A space is kept only between two non-CJK characters, or between CJK
        // and a Latin letter or digit (含 VC): never at either end, never between
        // CJK characters, nor between CJK and ASCII punctuation (OCR reads the
        // fullwidth colon of 成分： as " : ").
        if (!out.empty() && j < s.size() && !spaceDropped(out.back(), s[j]))
            out += U' ';
        i = j;
    }
    return encode(out);
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::u32string out;
    for (const auto& raw : lines) {
        const std::u32string line = decode(normaliseLine(raw));
        if (line.empty())
            continue;
        if (!out.empty()) {
            const char32_t last = out.back();
            const char32_t first = line.front();
            if (last == U'-' && out.size() >= 2 && isLatinLetter(out[out.size() - 2]) &&
                isLatinLetter(first) && first >= U'a' && first <= U'z') {
                out.pop_back(); // "emul-" + "sion" → "emulsion"
            } else if (!isCjk(last) && !isCjk(first)) {
                out += U' ';
            }
        }
        out += line;
    }
    return encode(out);
}

std::string pageText(const std::vector<std::vector<std::string>>& paragraphs) {
    std::string out;
    for (const auto& paragraph : paragraphs) {
        std::vector<std::string> lines;
        lines.reserve(paragraph.size());
        for (const auto& line : paragraph)
            lines.push_back(fold(line));
        std::string joined = joinLines(lines);
        if (joined.empty())
            continue;
        if (!out.empty())
            out += '\n';
        out += joined;
    }
    return out;
}

std::vector<bool> paragraphStarts(const std::vector<LineBox>& lines) {
    const std::size_t n = lines.size();
    std::vector<bool> starts(n, false);
    if (n == 0)
        return starts;
    auto height = [&](std::size_t i) { return std::max(lines[i].bottom - lines[i].top, 1e-6); };

    // The usual line spacing: the median distance from one line's top to the
    // next one's, among lines below one another in the same column.
    std::vector<double> pitches;
    for (std::size_t i = 1; i < n; ++i) {
        const double pitch = lines[i].top - lines[i - 1].top;
        const double h = std::max(height(i), height(i - 1));
        if (pitch > h * 0.5 && pitch < h * 4 && std::abs(lines[i].left - lines[i - 1].left) < 2 * h)
            pitches.push_back(pitch);
    }
    double pitch = 0;
    if (!pitches.empty()) {
        std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
        pitch = pitches[pitches.size() / 2];
    }

    // The right edge of a line's column: the furthest right of the lines that
    // start near it.
    auto columnRight = [&](std::size_t i) {
        double right = lines[i].right;
        for (std::size_t j = 0; j < n; ++j)
            if (std::abs(lines[j].left - lines[i].left) < 2 * height(i) &&
                lines[j].right > lines[i].left)
                right = std::max(right, lines[j].right);
        return right;
    };

    starts[0] = true;
    for (std::size_t i = 1; i < n; ++i) {
        const LineBox& prev = lines[i - 1];
        const LineBox& line = lines[i];
        const double h = std::max(height(i), height(i - 1));
        const double gap = line.top - prev.top;
        bool start = false;
        if (line.top < prev.top + h * 0.5)
            start = true; // not below: another column or block
        else if (pitch > 0 && gap > pitch * 1.6)
            start = true; // a clearly larger gap
        else if (pitch == 0 && gap > h * 2.2)
            start = true;
        else if (line.left > prev.left + h * 1.5)
            start = true; // indented first line
        else if (line.left < prev.left - h * 1.5 && !starts[i - 1])
            start = true; // starts left of a line that was not itself indented
        else if (prev.right < columnRight(i - 1) - 2 * h)
            start = true; // the line before ended well short
        starts[i] = start;
    }
    return starts;
}

} // namespace quillora::extract::cleanup
