/*
 * Turns the outcome of checking one file into text lines, table rows or a single JSON object.
 * Printer::checked fixes the sequence for the three formats: begin, the hits, afterHits, the
 * variants, the allowed uses, end. The format classes only append their wording to a shared
 * string, which the base class writes out whenever it has grown large. Because a part may already
 * be gone from that string, an override can add to it but cannot go back and change it. A format
 * also keeps state for the file in hand, so one printer handles one file at a time, while printers
 * made by besides share only the constant tables of the list.
 */
#include "tools/quillora-check/printers.h"

#include "check/checkrun.h"
#include "check/positions.h"
#include "check/texts.h"
#include "tools/escape.h"

#include <QString>
#include <algorithm>
#include <locale>
#include <optional>
#include <ostream>
#include <sstream>
#include <unordered_set>

namespace quillora::tools {

// Works through the input in runs of valid UTF-8. Each run is escaped byte by byte, then the one
// bad byte after it is replaced and the search starts again behind it. For the bytes a, FF, b the
// first run is "a", FF becomes U+FFFD, and "b" is the second run. Empty input skips the loop and
// gives just the two quotes.
std::string jsonString(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(s.size() + 2);
    while (!s.empty()) {
        const std::size_t bad = invalidUtf8At(s);
        const std::string_view good = s.substr(0, bad);
        for (std::size_t i = 0; i < good.size(); ++i) {
            const char c = good[i];
            // Plain char may be signed. Without the cast the bytes of a multi-byte character would
            // be negative, pass the test below 0x20 and be taken for control characters.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"') {
                out += "\\\"";
            } else if (c == '\\') {
                out += "\\\\";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            } else if (good.substr(i).starts_with("\xE2\x80\xA8") ||
                       good.substr(i).starts_with("\xE2\x80\xA9")) {
                // The two separators differ only in their third byte, which exists because the
                // prefix matched. Skipping two here and one in the loop header passes the whole
                // character.
                out += good[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
        // The rest was valid and has been copied. Going on would append a stray U+FFFD, and as
        // npos + 1 wraps to 0 nothing would be removed and the loop would not end.
        if (bad == std::string_view::npos)
            break;
        out += "\xEF\xBF\xBD";
        s.remove_prefix(bad + 1);
    }
    out += '"';
    return out;
}

// Works on a copy because the view is read-only. U+2029 is swapped for a newline one unit for one,
// so the length stays the same. The newline is still a real one here: callers pass the result
// through lineEscaped or jsonString before it goes into a line of output.
std::string shownForm(std::u16string_view form) {
    std::u16string s(form);
    std::replace(s.begin(), s.end(), u'\u2029', u'\n');
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}

std::string confidenceText(float confidence) {
    std::ostringstream s;
    // A new stream takes the global locale, which may use a decimal comma, and that would break
    // the JSON number. With the classic locale 87.46 gives "87.5" and 90 gives "90.0".
    s.imbue(std::locale::classic());
    s.setf(std::ios::fixed);
    s.precision(1);
    s << confidence;
    return s.str();
}

namespace {

// Every source other than Ocr is reported as "pdf-text", so a new kind of page would get that name
// until it has a case of its own.
const char* pageSourceName(extract::PageSource source) {
    return source == extract::PageSource::Ocr ? "ocr" : "pdf-text";
}

// text: "FILE:LINE:COLUMN: word（编号 bh，偏移 N）【category】reason 建议：suggestion",
// then "FILE:LINE:COLUMN: 疑似变体 form → word（编号 bh，偏移 N，kinds）【category】…"
// for each variant, then the count, the counts per category and the number of
// variants.
class TextPrinter final : public Printer {
public:
    TextPrinter(bool byPosition, std::ostream& out, const std::vector<list::Word>& words)
        : Printer(byPosition, out, words) {}
    TextPrinter(const TextPrinter& like, std::ostream& out) : Printer(like, out) {}
    std::unique_ptr<Printer> besides(std::ostream& out) const override {
        return beside(*this, out);
    }

private:
    // Stores the escaped name once, as each line of the file starts with it. It has to run before
    // the other methods, which read name_. Nothing precedes the first hit in this format, hence
    // the empty string.
    std::string begin(const CheckedLabel& label) override {
        name_ = lineEscaped(label.file);
        return {};
    }

    // Each line stands alone, so the flag for the first hit is not needed. A word with key 12 at
    // offset 40 is followed by "（编号 12，偏移 40）"; without a key only the offset is in the brackets.
    void hit(std::string& s, const check::Hit& h, std::uint32_t line, std::uint32_t column,
             bool) override {
        const std::string& key = word(h).key;
        s += name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
             lineEscaped(shownWord(h)) + "（";
        if (!key.empty())
            s += "编号 " + lineEscaped(key) + "，";
        s += "偏移 " + std::to_string(h.start) + "）";
        explanation(s, word(h));
        s += "\n";
    }

    // The counts per category come at the very end in this format, so there is nothing to write
    // between hits and variants.
    void afterHits(std::string&, const CheckedLabel&, const std::vector<std::int64_t>&) override {}

    // The form made visible (最[换行]佳), the word it stands for and how it differs.
    void variant(std::string& s, const check::Variant& v, std::u16string_view form,
                 std::uint32_t line, std::uint32_t column, bool) override {
        const std::string& key = word(v.word).key;
        s += name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": 疑似变体 " +
             lineEscaped(check::visibleForm(form)) + " → " + lineEscaped(shownWord(v.word)) + "（";
        if (!key.empty())
            s += "编号 " + lineEscaped(key) + "，";
        // The kinds are given by variantKindNames here, whereas the table uses variantKindKeys,
        // the form that --variants takes.
        s += "偏移 " + std::to_string(v.start) + "，" + check::variantKindNames(v.kinds) + "）";
        explanation(s, word(v.word));
        s += "\n";
    }

    // An allowed use: the word, the phrase that allows it there; no hit.
    void allowed(std::string& s, const check::AllowedUse& a, const std::u16string& phrase,
                 std::uint32_t line, std::uint32_t column, bool) override {
        const std::string& key = word(a.word).key;
        s += name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": 例外用法 " +
             lineEscaped(shownWord(a.word)) + "（在“" + lineEscaped(shownForm(phrase)) + "”中，";
        if (!key.empty())
            s += "编号 " + lineEscaped(key) + "，";
        s += "偏移 " + std::to_string(a.start) + "，不计入）\n";
    }

    // The result line is written even when there are no hits. Categories with a count of 0 are
    // left out, and the slot behind the last category stands for words without one: with
    // categories A and B and counts 3, 0, 1 the lines are A 3 and 未分类 1. Variants and allowed uses
    // get lines of their own because they are not part of the hit count.
    void end(std::string& s, const CheckedLabel& label,
             const std::vector<std::int64_t>& perCategory) override {
        s += name_ + ": " + check::resultLine(label.result.hitCount()) + "\n";
        for (std::size_t i = 0; i < perCategory.size(); ++i)
            if (perCategory[i] > 0)
                s += name_ + ": 类别 " +
                     (i < categories().size() ? lineEscaped(categories()[i]) : "（未分类）") +
                     "：" + std::to_string(perCategory[i]) + " 个\n";
        if (!label.variants.empty())
            s += name_ + ": 疑似变体 " + std::to_string(label.variants.size()) +
                 " 个（不计入违禁词汇数，请核对）\n";
        if (!label.allowed.empty())
            s += name_ + ": 另有例外用法 " + std::to_string(label.allowed.size()) +
                 " 处（不计入违禁词汇数）\n";
    }

    // The explanation after a hit: "【category】reason 建议：suggestion", only
    // the parts the list has.
    static void explanation(std::string& s, const list::Word& w) {
        // The separators depend on what came before. All three parts give "【c】r 建议：s"; a reason
        // without a category starts with a space, while a suggestion on its own follows the
        // bracket directly.
        if (!w.category.empty())
            s += "【" + lineEscaped(w.category) + "】";
        if (!w.reason.empty())
            s += (w.category.empty() ? "" : " ") + lineEscaped(w.reason);
        if (!w.suggestion.empty())
            s += (w.category.empty() && w.reason.empty() ? "" : " ") + std::string("建议：") +
                 lineEscaped(w.suggestion);
    }

    // The escaped name of the file being printed, replaced by begin for each file.
    std::string name_;
};

// tsv: a header line, then one row per hit and one per variant. The columns
// kind, form and kinds came later than the others and follow them, so that a
// column keeps its place.
class TsvPrinter final : public Printer {
public:
    // The header goes straight to the stream on construction, so it is there even if no file is
    // ever printed.
    TsvPrinter(bool byPosition, std::ostream& out, const std::vector<list::Word>& words)
        : Printer(byPosition, out, words) {
        out_ << "file\tline\tcolumn\toffset\tlength\tbh\tword\tcategory\treason\tsuggestion"
                "\tkind\tform\tkinds\n";
    }
    // Leaves the header out, so that rows from a printer made by besides can be put after those of
    // the first one.
    TsvPrinter(const TsvPrinter& like, std::ostream& out) : Printer(like, out) {}
    std::unique_ptr<Printer> besides(std::ostream& out) const override {
        return beside(*this, out);
    }

private:
    std::string begin(const CheckedLabel& label) override {
        name_ = lineEscaped(label.file);
        return {};
    }

    // row fills the first ten columns and ends without a tab or newline; each caller adds the last
    // three. A hit has only the kind, and its form and kinds stay as empty cells so that the row
    // keeps all thirteen columns.
    void hit(std::string& s, const check::Hit& h, std::uint32_t line, std::uint32_t column,
             bool) override {
        row(s, h.word, h.start, h.length, line, column);
        s += "\thit\t\t\n";
    }

    // form: the original text, escaped as the other fields; kinds: their names
    // separated by commas, as --variants takes them.
    void variant(std::string& s, const check::Variant& v, std::u16string_view form,
                 std::uint32_t line, std::uint32_t column, bool) override {
        row(s, v.word, v.start, v.length, line, column);
        s += "\tvariant\t" + lineEscaped(shownForm(form)) + "\t" + check::variantKindKeys(v.kinds) +
             "\n";
    }

    // form: the phrase that allows the word there.
    void allowed(std::string& s, const check::AllowedUse& a, const std::u16string& phrase,
                 std::uint32_t line, std::uint32_t column, bool) override {
        // The phrase takes the column form, and kinds stays empty.
        row(s, a.word, a.start, a.length, line, column);
        s += "\tallowed\t" + lineEscaped(shownForm(phrase)) + "\t\n";
    }

    // The columns a hit and a variant share, file to suggestion.
    void row(std::string& s, std::uint32_t index, std::uint32_t start, std::uint32_t length,
             std::uint32_t line, std::uint32_t column) {
        // Empty fields of the list are written as empty cells, not skipped, since a missing tab
        // would shift the columns behind them.
        const list::Word& w = word(index);
        s += name_ + "\t" + std::to_string(line) + "\t" + std::to_string(column) + "\t" +
             std::to_string(start) + "\t" + std::to_string(length) + "\t" + lineEscaped(w.key) +
             "\t" + lineEscaped(shownWord(index)) + "\t" + lineEscaped(w.category) + "\t" +
             lineEscaped(w.reason) + "\t" + lineEscaped(w.suggestion);
    }

    // Totals have no place in a table of findings, so this and end add nothing.
    void afterHits(std::string&, const CheckedLabel&, const std::vector<std::int64_t>&) override {}
    void end(std::string&, const CheckedLabel&, const std::vector<std::int64_t>&) override {}

    std::string name_;
};

// json: one object per file on one line (JSON Lines).
class JsonPrinter final : public Printer {
public:
    JsonPrinter(bool byPosition, std::ostream& out, const std::vector<list::Word>& words)
        : Printer(byPosition, out, words) {}
    JsonPrinter(const JsonPrinter& like, std::ostream& out) : Printer(like, out) {}
    std::unique_ptr<Printer> besides(std::ostream& out) const override {
        return beside(*this, out);
    }

    // Keeps one line per file even for a file without a result: the object then has "error" in
    // place of the count and the hits. It bypasses the string of checked and writes at once.
    void failed(const std::string& file, const std::string& message) override {
        out_ << "{\"file\":" + jsonString(file) + ",\"error\":" + jsonString(message) + "}\n";
        out_.flush();
    }

private:
    // Leaves both the object and the array "hits" open. afterHits closes the array and end closes
    // the object, so the three have to be changed together.
    std::string begin(const CheckedLabel& label) override {
        // Points into the label without copying; null means the file was read as plain text, which
        // gives the source "text" and no page fields.
        const extract::Extraction* extraction =
            label.label.extraction ? &*label.label.extraction : nullptr;
        std::string s = "{\"file\":" + jsonString(label.file) +
                        ",\"source\":" + jsonString(extraction ? extraction->sourceName() : "text");
        if (extraction)
            s += pages(*extraction);
        s += ",\"encoding\":" + encoding(label);
        s += ",\"count\":" + std::to_string(label.result.hitCount()) + ",\"hits\":[";
        return s;
    }

    // The fields of a PDF or image: the OCR confidence and the pages.
    static std::string pages(const extract::Extraction& extraction) {
        // Returns fields that each start with a comma, to be put behind "source". A text page
        // followed by an OCR page of 87.5 gives the pages {"source":"pdf-text"} and
        // {"source":"ocr","ocrConfidence":87.5}.
        std::string s;
        if (extraction.anyOcr())
            s += ",\"ocrConfidence\":" + confidenceText(extraction.meanOcrConfidence());
        s += ",\"pages\":[";
        for (std::size_t i = 0; i < extraction.pages.size(); ++i) {
            const extract::Page& page = extraction.pages[i];
            s += std::string(i ? "," : "") + "{\"source\":\"" + pageSourceName(page.source) + "\"";
            if (page.source == extract::PageSource::Ocr)
                s += ",\"ocrConfidence\":" + confidenceText(page.meanConfidence);
            s += "}";
        }
        s += "]";
        // The parts that look like text but gave none, when there are any.
        std::string unread;
        // The boxes of all pages go into one flat list, so each carries its page number, counted
        // from 1.
        for (std::size_t i = 0; i < extraction.pages.size(); ++i)
            for (const extract::Box& b : extraction.pages[i].unread)
                unread +=
                    std::string(unread.empty() ? "" : ",") + "{\"page\":" + std::to_string(i + 1) +
                    ",\"box\":{\"x\":" + std::to_string(b.x) + ",\"y\":" + std::to_string(b.y) +
                    ",\"width\":" + std::to_string(b.width) +
                    ",\"height\":" + std::to_string(b.height) + "}}";
        if (!unread.empty())
            s += ",\"unread\":[" + unread + "]";
        return s;
    }

    // How the bytes were read; an uncertain file also names the hits of each
    // reading nearly as likely.
    static std::string encoding(const CheckedLabel& label) {
        // Lets the code below read the fields of a choice even when the label has no encoding. The
        // name is then written as null, not as the name of this default object.
        const EncodingChoice none;
        const EncodingChoice& e = label.label.encoding ? *label.label.encoding : none;
        std::string s = (label.label.encoding ? jsonString(e.name) : "null") +
                        ",\"encodingUncertain\":" + (e.uncertain ? "true" : "false") +
                        ",\"encodingAlternatives\":[";
        for (std::size_t i = 0; i < e.others.size(); ++i)
            s += (i ? "," : "") + jsonString(e.others[i].encoding);
        s += "]";
        // "encodingAlternatives" is present for every file, if need be as an empty array, but
        // "alternatives" with its counts only for an uncertain one.
        if (e.uncertain) {
            s += ",\"alternatives\":[";
            for (std::size_t i = 0; i < label.alternatives.size(); ++i)
                s += std::string(i ? "," : "") +
                     "{\"encoding\":" + jsonString(label.alternatives[i].encoding) +
                     ",\"count\":" + std::to_string(label.alternatives[i].count) + "}";
            s += "]";
        }
        return s;
    }

    void hit(std::string& s, const check::Hit& h, std::uint32_t line, std::uint32_t column,
             bool first) override {
        // place opens the object and explanation closes it. Fields that belong to one kind of
        // finding go between the two calls, as in variant and allowed.
        place(s, h.word, h.start, h.length, line, column, first);
        explanation(s, word(h));
    }

    // As a hit, with the original text of the range (`form`) and the kinds by
    // which it differs from the word, by the names --variants takes.
    void variant(std::string& s, const check::Variant& v, std::u16string_view form,
                 std::uint32_t line, std::uint32_t column, bool first) override {
        place(s, v.word, v.start, v.length, line, column, first);
        s += ",\"form\":" + jsonString(shownForm(form)) + ",\"kinds\":[";
        bool firstKind = true;
        // Walks the fixed list of kinds, not the set itself, so the names come in the same order
        // for every variant.
        for (const check::VariantKind k : check::variantKinds)
            if (v.kinds.has(k)) {
                s += std::string(firstKind ? "\"" : ",\"") + std::string(check::variantKindKey(k)) +
                     "\"";
                firstKind = false;
            }
        s += "]";
        explanation(s, word(v.word));
    }

    // The fields word to column of a hit or a variant, after the separator.
    void place(std::string& s, std::uint32_t index, std::uint32_t start, std::uint32_t length,
               std::uint32_t line, std::uint32_t column, bool first) {
        // The comma goes before each object but the first, and the caller counts first separately
        // for hits, variants and allowed uses. An empty key is written as "", unlike the empty
        // fields in explanation, which become null.
        s += (first ? "{\"word\":" : ",{\"word\":") + jsonString(shownWord(index)) +
             ",\"bh\":" + jsonString(word(index).key) + ",\"offset\":" + std::to_string(start) +
             ",\"length\":" + std::to_string(length) + ",\"line\":" + std::to_string(line) +
             ",\"column\":" + std::to_string(column);
    }

    // The list's fields of a word, closing the object.
    static void explanation(std::string& s, const list::Word& w) {
        s += ",\"category\":" + orNull(w.category) + ",\"reason\":" + orNull(w.reason) +
             ",\"suggestion\":" + orNull(w.suggestion) + "}";
    }

    void afterHits(std::string& s, const CheckedLabel&,
                   const std::vector<std::int64_t>& perCategory) override {
        // Closes "hits", writes the totals and opens "variants". It has to run for a file without
        // hits too, or the brackets would not match. The slot behind the last category is written
        // with the category null.
        s += "],\"categories\":[";
        bool first = true;
        for (std::size_t i = 0; i < perCategory.size(); ++i) {
            if (perCategory[i] == 0)
                continue;
            s += std::string(first ? "" : ",") + "{\"category\":" +
                 (i < categories().size() ? jsonString(categories()[i]) : "null") +
                 ",\"count\":" + std::to_string(perCategory[i]) + "}";
            first = false;
        }
        s += "],\"variants\":[";
    }

    // As a hit, with the phrase that allows it; gathered for the field
    // "allowed", which follows the variants.
    void allowed(std::string&, const check::AllowedUse& a, const std::u16string& phrase,
                 std::uint32_t line, std::uint32_t column, bool first) override {
        // The array "variants" is still open in the output string at this point, so writing there
        // would put allowed uses among the variants. They collect in allowed_ and, unlike hits,
        // are held in memory until end.
        place(allowed_, a.word, a.start, a.length, line, column, first);
        allowed_ += ",\"phrase\":" + jsonString(shownForm(phrase));
        explanation(allowed_, word(a.word));
    }

    void end(std::string& s, const CheckedLabel&, const std::vector<std::int64_t>&) override {
        s += "]";
        // Only a list with allowed uses has the field: other output stays as it was.
        if (listAllows())
            s += ",\"allowed\":[" + allowed_ + "]";
        // The printer is used again for the next file, which would otherwise repeat these uses.
        allowed_.clear();
        s += "}\n";
    }

    // The objects for the allowed uses of the current file, separated by commas and without the
    // brackets around them.
    std::string allowed_;

    // A field of the list: null when the list has nothing for it.
    static std::string orNull(const std::string& s) { return s.empty() ? "null" : jsonString(s); }
};

} // namespace

// The printer keeps references to the stream and the words, so both must outlive it. Text is
// handled after the switch, which gives every path a return value.
std::unique_ptr<Printer> Printer::make(Format format, bool byPosition, std::ostream& out,
                                       const std::vector<list::Word>& words) {
    switch (format) {
    case Format::Json:
        return std::make_unique<JsonPrinter>(byPosition, out, words);
    case Format::Tsv:
        return std::make_unique<TsvPrinter>(byPosition, out, words);
    case Format::Text:
        break;
    }
    return std::make_unique<TextPrinter>(byPosition, out, words);
}

// Prepares what would otherwise be worked out anew for each hit. The table shown has one entry per
// word, in the same order, because it is read with the word's index. Categories are kept once, at
// their first appearance: B, A, B gives B, A.
Printer::Printer(bool byPosition, std::ostream& out, const std::vector<list::Word>& words)
    : out_(out), byPosition_(byPosition), words_(words), listAllows_(check::anyAllowedUses(words)) {
    auto tables = std::make_shared<Tables>();
    tables->shown.reserve(words.size());
    // Holds views into the category strings of the words, which do not change during the loop; it
    // serves only to find repeats.
    std::unordered_set<std::string_view> named;
    for (const list::Word& w : words) {
        tables->shown.push_back(shownForm(w.text));
        if (!w.category.empty() && named.insert(w.category).second)
            tables->categories.push_back(w.category);
    }
    // From here on the tables are reachable only as const, so several printers can read them
    // without a lock.
    tables_ = std::move(tables);
}

// Copies the settings and the pointer to the tables, but none of the state for a file: that
// belongs to the derived classes and starts out empty.
Printer::Printer(const Printer& other, std::ostream& out)
    : out_(out), byPosition_(other.byPosition_), words_(other.words_), tables_(other.tables_),
      listAllows_(other.listAllows_) {}

// Text and table output say nothing about a file that failed; the JSON printer overrides this.
void Printer::failed(const std::string&, const std::string&) {}

// Gives the slot in perCategory. Words without a category get the index just behind the last
// category. Any other category is found, because the constructor recorded every one that occurs in
// the list.
std::size_t Printer::categoryIndex(const std::string& category) const {
    const std::vector<std::string>& categories = tables_->categories;
    if (category.empty())
        return categories.size();
    return static_cast<std::size_t>(std::find(categories.begin(), categories.end(), category) -
                                    categories.begin());
}

void Printer::flushLarge(std::string& s) {
    // Written out in pieces of this size while the hits are visited.
    constexpr std::size_t flushSize = 1 << 16;
    // The test comes after a complete entry, so a piece can be somewhat larger than 65536 bytes
    // but never ends inside an entry. What is left below the limit is written by checked.
    if (s.size() >= flushSize) {
        out_ << s;
        s.clear();
    }
}

void Printer::hits(std::string& s, const CheckedLabel& label, const check::TextPositions& positions,
                   std::vector<std::int64_t>& perCategory) {
    bool first = true;
    // Used for both orders, so numbering, separators and counts cannot differ between them.
    auto visit = [&](const check::Hit& h) {
        const auto [line, column] = positions.lineColumn(h.start);
        hit(s, h, line, column, first);
        first = false;
        // An empty vector means that the list has no categories, and indexing it would go out of
        // bounds.
        if (!perCategory.empty())
            ++perCategory[categoryIndex(words_[h.word].category)];
        flushLarge(s);
    };
    if (byPosition_) {
        // Text order; at one position the longer word first, then list order.
        std::vector<check::Hit> hits;
        // Sorting needs all hits at once. Only these small records are collected; the output for
        // them is still written in pieces.
        hits.reserve(static_cast<std::size_t>(label.result.hitCount()));
        label.result.forEachHit([&](const check::Hit& h) { hits.push_back(h); });
        // Hits (4, length 2), (4, length 5) and (1, length 3) come out as 1, then 4 with length 5,
        // then 4 with length 2. Equal ranges keep the order in which they were visited, which is
        // why the sort must be stable.
        std::stable_sort(hits.begin(), hits.end(), [](const check::Hit& a, const check::Hit& b) {
            return a.start != b.start ? a.start < b.start : a.length > b.length;
        });
        for (const check::Hit& h : hits)
            visit(h);
    } else {
        label.result.forEachHit(visit);
    }
}

void Printer::allowedUses(std::string& s, const CheckedLabel& label,
                          const check::TextPositions& positions) {
    bool first = true;
    for (const check::AllowedUse& a : label.allowed) {
        const auto [line, column] = positions.lineColumn(a.start);
        // a.phrase is an index into the allowed uses of that word, not into a list of all phrases.
        // The uses stay in text order, whichever order the hits have.
        allowed(s, a, words_[a.word].allowedUses[a.phrase], line, column, first);
        first = false;
        flushLarge(s);
    }
}

void Printer::variants(std::string& s, const CheckedLabel& label,
                       const check::TextPositions& positions) {
    // They come in text order; list order is word by word, each in text order.
    std::vector<check::Variant> ordered = label.variants;
    if (!byPosition_)
        std::stable_sort(
            ordered.begin(), ordered.end(),
            [](const check::Variant& a, const check::Variant& b) { return a.word < b.word; });
    bool first = true;
    for (const check::Variant& v : ordered) {
        const auto [line, column] = positions.lineColumn(v.start);
        // start and length count UTF-16 units of the text as checked, so the form has to be cut
        // from that same text.
        variant(s, v, label.text.substr(v.start, v.length), line, column, first);
        first = false;
        flushLarge(s);
    }
}

void Printer::checked(const CheckedLabel& label) {
    // begin comes first because it also sets the file name that the later steps print.
    std::string s = begin(label);
    const std::size_t categoryCount = tables_->categories.size();
    // One slot more than there are categories, for words without one; no slots at all when the
    // list names no category.
    std::vector<std::int64_t> perCategory(categoryCount == 0 ? 0 : categoryCount + 1);
    // Built only if there is something to locate, and then shared by the three kinds of findings.
    // Each use below is guarded by a condition that also leads to its construction.
    std::optional<check::TextPositions> positions;
    if (label.result.hitCount() > 0 || !label.variants.empty() || !label.allowed.empty())
        positions.emplace(label.text);
    if (label.result.hitCount() > 0)
        hits(s, label, *positions, perCategory);
    // Called outside the test for hits, as the JSON output needs its brackets closed in any case.
    afterHits(s, label, perCategory);
    if (!label.variants.empty())
        variants(s, label, *positions);
    if (!label.allowed.empty())
        allowedUses(s, label, *positions);
    end(s, label, perCategory);
    // Writes what flushLarge left behind. The flush makes the result of this file visible before
    // the next one is started.
    out_ << s;
    out_.flush();
}

} // namespace quillora::tools
