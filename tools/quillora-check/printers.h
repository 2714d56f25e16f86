#pragma once

// The output formats of quillora-check, one printer each: text (one line per
// hit and per variant, then the counts), tsv (a table of hits and variants) and
// json (one object per file). README.md shows each.

#include "check/allowed.h"
#include "check/matcher.h"
#include "check/positions.h"
#include "check/variants.h"
#include "list/store.h"
#include "tools/quillora-check/label_source.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::tools {

enum class Format { Text, Json, Tsv };

// Another reading of a file whose encoding is uncertain, and the hits it gives.
struct AlternativeCount {
    std::string encoding;
    std::int64_t count = 0;
};

// One checked file as the printers see it.
struct CheckedLabel {
    const std::string& file; // the argument as given ("-" for standard input)
    const Label& label;
    std::u16string_view text; // as checked
    const check::MatchResult& result;
    // The variants found (check/variants.h), in text order; none when they are off.
    const std::vector<check::Variant>& variants;
    // The readings nearly as likely as the chosen one, counted (uncertain files).
    const std::vector<AlternativeCount>& alternatives;
    // The allowed uses (check/allowed.h), in text order: no hits.
    const std::vector<check::AllowedUse>& allowed;
};

class Printer {
public:
    // The printer of `format`; `byPosition` puts hits in text order (--sort position).
    static std::unique_ptr<Printer> make(Format format, bool byPosition, std::ostream& out,
                                         const std::vector<list::Word>& words);
    virtual ~Printer() = default;
    // A printer of the same format and order writing to `out`, for checks run
    // beside this printer's: it shares the list's tables (made once per list)
    // and writes no header of its own.
    virtual std::unique_ptr<Printer> besides(std::ostream& out) const = 0;
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Writes the result of one file as the hits are visited, so that a text with
    // very many hits is never held as a whole in memory. The variants follow the
    // hits, in the hits' order: list order, or with `byPosition` text order.
    void checked(const CheckedLabel& label);
    // A file that could not be checked; `message` is also on the error stream.
    virtual void failed(const std::string& file, const std::string& message);

protected:
    Printer(bool byPosition, std::ostream& out, const std::vector<list::Word>& words);
    // A printer sharing the tables of `other`, writing to `out`.
    Printer(const Printer& other, std::ostream& out);
    // The printer of this format made by `make` for `like`, writing to `out`.
    template <typename P> static std::unique_ptr<Printer> beside(const P& like, std::ostream& out) {
        return std::unique_ptr<Printer>(new P(like, out));
    }

    // What comes before the first hit of a file, and the file's name as this
    // format writes it.
    virtual std::string begin(const CheckedLabel& label) = 0;
    virtual void hit(std::string& s, const check::Hit& h, std::uint32_t line, std::uint32_t column,
                     bool first) = 0;
    // What lies between the last hit and the first variant; `perCategory` (the
    // hits per category) in categories() order, the last for words without one
    // (empty when the list has no categories).
    virtual void afterHits(std::string& s, const CheckedLabel& label,
                           const std::vector<std::int64_t>& perCategory) = 0;
    // One variant; `form` is the original text of its range.
    virtual void variant(std::string& s, const check::Variant& v, std::u16string_view form,
                         std::uint32_t line, std::uint32_t column, bool first) = 0;
    // One allowed use, after the variants; `phrase` is the phrase that allows it.
    virtual void allowed(std::string& s, const check::AllowedUse& a, const std::u16string& phrase,
                         std::uint32_t line, std::uint32_t column, bool first) = 0;
    // What follows the last variant (and the allowed uses).
    virtual void end(std::string& s, const CheckedLabel& label,
                     const std::vector<std::int64_t>& perCategory) = 0;
    // Whether the list has allowed uses at all: only then are they reported.
    bool listAllows() const { return listAllows_; }

    const list::Word& word(std::uint32_t index) const { return words_[index]; }
    const list::Word& word(const check::Hit& h) const { return words_[h.word]; }
    // The word as reported: UTF-8, a line break written as "\n".
    const std::string& shownWord(std::uint32_t index) const { return tables_->shown[index]; }
    const std::string& shownWord(const check::Hit& h) const { return tables_->shown[h.word]; }
    // The categories in the order the list first names them.
    const std::vector<std::string>& categories() const { return tables_->categories; }

    std::ostream& out_;

private:
    std::size_t categoryIndex(const std::string& category) const;
    void hits(std::string& s, const CheckedLabel& label, const check::TextPositions& positions,
              std::vector<std::int64_t>& perCategory);
    void variants(std::string& s, const CheckedLabel& label, const check::TextPositions& positions);
    void allowedUses(std::string& s, const CheckedLabel& label,
                     const check::TextPositions& positions);
    // Writes out what `s` holds once it has grown large.
    void flushLarge(std::string& s);

    // What the printers of one list share: the words as reported, the categories.
    struct Tables {
        std::vector<std::string> shown;
        std::vector<std::string> categories;
    };

    bool byPosition_;
    const std::vector<list::Word>& words_;
    std::shared_ptr<const Tables> tables_;
    bool listAllows_ = false;
};

// A JSON string literal. Bytes that are not valid UTF-8 (possible only in file
// names) become U+FFFD; U+2028 and U+2029 are escaped so that the line is also
// valid JavaScript.
std::string jsonString(std::string_view s);

// The original form of a variant as reported: UTF-8, a line break written as "\n".
std::string shownForm(std::u16string_view form);

// A mean OCR confidence (0..100) as the output and the notes write it: one
// decimal, whatever the locale ("87.5").
std::string confidenceText(float confidence);

} // namespace quillora::tools
