#pragma once

// The artwork accuracy benchmark: label texts with prohibited words planted at
// known places, rendered the ways proofs reach a reviewer (PDF with text,
// outlined PDF, images at two resolutions and three type sizes, coloured,
// reversed, skewed JPEG, two columns; headlines from 24 to 144 pt, a front
// panel, white type on colour, photographed pictures, lines the layout tends to
// drop), read back through the real extraction helper and checked with the
// window's check engine. Material is seeded: same seed, same labels and files.

#include "check/checkrun.h"
#include "extract/extraction.h"
#include "list/store.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::bench::artwork {

// The list for the benchmarks: a word table in the shipped form (data/words.tsv:
// a header line, then bh, mc and the optional lb, sm, jy separated by tabs), as
// list::Word in list order. Throws std::runtime_error with a Chinese message
// when the file cannot be read or holds no word.
std::vector<list::Word> readWordTable(const std::string& path);

// One prohibited word written into a label: the list entry and where it starts
// in Label::text (UTF-16 code units).
struct Planted {
    std::size_t word = 0;
    std::size_t offset = 0;
};

// A label text: paragraphs (product name, ingredients with Latin INCI names,
// claims, usage, warnings, storage) separated by '\n', with words of the list
// planted among the claims and usage sentences.
// The first `headlineLines` lines are a headline: each set on a line of its
// own in large type. The last `droppableLines` are set where a page layout
// tends to lose them: the first faint, the second against the page's bottom
// right edge (see render()).
struct Label {
    std::u16string text;
    std::vector<Planted> planted;
    std::size_t headlineLines = 0;
    std::size_t droppableLines = 0;
};

// The label of `seed`, with `plants` words of `words` planted (words holding a
// line break or nothing are never picked). Deterministic.
Label makeLabel(const std::vector<list::Word>& words, std::uint64_t seed, std::size_t plants = 5);

// The longest list word (UTF-16 code units) a headline plants: large type
// holds few characters to a line.
inline constexpr std::size_t longestHeadlineWord = 6;

// A headline of `lines` lines (0: one to three, by the seed), each a word of
// the list of at most longestHeadlineWord code units in a few neutral
// characters ("本品…", "…之选"), or two such words ("本品…，…"). Deterministic.
Label makeHeadline(const std::vector<list::Word>& words, std::uint64_t seed, std::size_t lines = 0);

// How a label reaches the reviewer.
enum class Condition {
    PdfText,     // PDF written by QPdfWriter, with its text layer
    PdfOutlined, // the same page with every glyph an outline (no text layer)
    Image300,    // PNG at 300 dpi, 10 pt
    Image150,    // PNG at 150 dpi, 10 pt
    Image300At8, // PNG at 300 dpi, 8 pt
    Image300At6, // PNG at 300 dpi, 6 pt
    Image150At6, // PNG at 150 dpi, 6 pt
    Coloured,    // PNG at 300 dpi, dark coloured text on a light coloured ground
    Reversed,    // PNG at 300 dpi, light text on a dark ground
    Skewed,      // 300 dpi, turned by 2 degrees, saved as JPEG
    TwoColumns,  // PNG at 300 dpi, the paragraphs set in two columns
    // Headlines (makeHeadline) alone, PNG at 300 dpi, black on white.
    Headline24,
    Headline36,
    Headline48,
    Headline72,
    Headline96,
    Headline144,
    FrontPanel,    // a 60 pt headline of one or two lines over a label at 8, 9 or 10 pt
    ThreeLines40,  // a headline of three lines at 40 pt
    WhiteOnColour, // a headline at 64 pt, white on a saturated ground
    PhotoBody,     // a label at 10 pt, photographed: turned 1–3°, lit unevenly, blurred, JPEG 60
    PhotoHeadline, // a headline at 36, 56 or 72 pt, photographed the same way
    DroppedLines,  // a label at 10 pt with two planted lines, one faint, one at the edge
    DroppedUnderHeadline, // the front panel with the same two planted lines
};

struct ConditionInfo {
    Condition condition;
    const char* name;        // for the command line: "pdf-text", ...
    const char* description; // for the table
    const char* target;      // the recall target as text
    double recallTarget;     // 0..1
    double cpuTarget;        // most processor seconds a page; 0: none
};

// Every condition, in the order of the table.
const std::vector<ConditionInfo>& conditions();
const ConditionInfo& info(Condition condition);

// The CJK font families installed that the benchmark sets labels in (AR PL
// UMing, WenQuanYi Zen Hei, Noto Sans/Serif CJK SC where present). Needs a
// QGuiApplication.
std::vector<QString> installedFonts();

// The material of `condition`: makeLabel's label, a headline, both (front
// panel), or a label or front panel with droppable lines. Deterministic.
Label labelFor(Condition condition, const std::vector<list::Word>& words, std::uint64_t seed);

// A written page: its file, its size in pixels (PDF pages: at the resolution
// they were set at), and where its droppable lines are (Label::droppableLines,
// in that order), in those pixels.
struct Rendered {
    std::string path;
    QSize size;
    std::vector<QRect> droppable;
};

// Writes `label` as `condition` has it, set in `family`, to `pathStem` plus the
// extension of its format (".pdf", ".png", ".jpg"). Needs a QGuiApplication.
// Throws std::runtime_error when the file cannot be written.
Rendered render(const Label& label, Condition condition, const QString& family,
                const std::string& pathStem);

// The batch benchmark's files (quillora-check on many pages and files): in
// `folder`, label-01.png … label-NN.png (`labels` labels from `seed`, as
// Image300 has them), raster.pdf holding them one a page, and repeat.pdf
// holding the first `repeats` times. Needs a QGuiApplication; throws
// std::runtime_error when a file cannot be written.
void writeBatchFiles(const std::vector<list::Word>& words, const std::string& folder,
                     std::uint64_t seed, std::size_t labels, std::size_t repeats);

// How far an extracted text is from its source.
struct Score {
    std::size_t sourceCharacters = 0; // non-whitespace code points of the source
    std::size_t editDistance = 0;     // between the non-whitespace code points of both
    std::int64_t sourceHits = 0;      // hits the check finds in the source
    std::int64_t extractedHits = 0;   // hits the check finds in the extracted text, and the
                                      // disputed readings (variants of kind Ocr) reported
    std::int64_t matchedHits = 0;     // per list entry the smaller of the two counts, summed

    Score& operator+=(const Score& other);
    // 1 - edit distance / source characters, at least 0; 1 for an empty source.
    double characterAccuracy() const;
    // Matched / source hits; 1 when the source has none.
    double recall() const;
    // Matched / extracted hits; 1 when nothing was found.
    double precision() const;
};

// Scores `extracted` against `source` (both UTF-8 or UTF-16 as the check gets
// them: line breaks '\n'), checking both with `engine` and `words` as the
// window checks the editor's text. `disputed` are the list entries of the
// variants of kind Ocr reported on the extracted text, each found once more.
Score score(std::u16string_view source, std::u16string_view extracted,
            const std::vector<list::Word>& words, check::CheckEngine& engine,
            const std::vector<std::size_t>& disputed = {});

// The list entries the check finds in `source` more often than in `extracted`
// (with `disputed` as in score()), each as often as it is missing (for the
// report of misses); with `invented`, the other way round: the entries found in
// `extracted` and `disputed` more often than in `source`.
std::vector<std::size_t> missedWords(std::u16string_view source, std::u16string_view extracted,
                                     const std::vector<list::Word>& words,
                                     check::CheckEngine& engine,
                                     const std::vector<std::size_t>& disputed = {},
                                     bool invented = false);

// The list entries of the variants of kind Ocr (disputed readings) of the
// extraction's recognised lines in `text`, its text as the check gets it.
std::vector<std::size_t> disputedWords(const extract::Extraction& extraction,
                                       std::u16string_view text,
                                       const std::vector<list::Word>& words,
                                       check::CheckEngine& engine);

// What became of a droppable line: read when the check finds each word
// planted on it at least as often in the extracted text (and the disputed
// readings) as in the source; reported when, not read, a box the extraction
// reports unread (Page::unread) overlaps it; otherwise dropped silently.
enum class LineFate { Read, Reported, Silent };

// How many lines met each fate.
struct LineFates {
    std::size_t lines = 0, read = 0, reported = 0, silent = 0;

    LineFates& operator+=(LineFate fate);
    LineFates& operator+=(const LineFates& other);
};

// The fates of `label`'s droppable lines, in their order, placed as `rendered`
// says, in `extraction` (one page). Unread boxes are in the pixels of the
// page's picture as it was recognised, which the extraction carries when asked
// for its images (ExtractOptions::wantImages): they are brought to `rendered`'s
// pixels by the two pictures' sizes. Without that picture no line counts as
// reported. `extracted` and `disputed` as for score().
std::vector<LineFate> droppedLines(const Label& label, const Rendered& rendered,
                                   const extract::Extraction& extraction,
                                   std::u16string_view extracted,
                                   const std::vector<list::Word>& words, check::CheckEngine& engine,
                                   const std::vector<std::size_t>& disputed = {});

// One run of the benchmark.
struct RunOptions {
    std::size_t labels = 6;      // labels per condition
    std::uint64_t seed = 1;      // of the first label; label i has seed + i
    std::vector<Condition> only; // empty: every condition
    std::string extractHelper;   // empty: quillora-extract beside the executable
    std::string workDir;         // where the rendered files go (must exist)
    std::vector<QString> fonts;  // empty: installedFonts(); label i uses fonts[i % n]
};

struct ConditionResult {
    ConditionInfo info;
    Score score;
    std::size_t pages = 0;
    double cpuSeconds = 0;  // the helper's user + system time, from the kernel's child accounting
    double wallSeconds = 0; // around each extraction
    std::vector<std::string> errors;      // extraction errors, one per failed label
    std::vector<std::u16string> missed;   // words missed (as often as missed)
    std::vector<std::u16string> invented; // words found that the source does not hold
    std::size_t disputed = 0;             // variants of kind Ocr reported (counted in the score)
    std::size_t unread = 0;               // boxes reported unread (Page::unread)
    std::vector<LineFates> dropped;       // of the droppable lines, by their place on the label
};

// Renders, extracts and scores. `progress` (if set) hears one line per label.
std::vector<ConditionResult> run(const RunOptions& options, const std::vector<list::Word>& words,
                                 const std::function<void(const std::string&)>& progress = {});

// The Markdown table of a run, followed by the misses and errors per condition.
std::string markdown(const std::vector<ConditionResult>& results);

} // namespace quillora::bench::artwork
