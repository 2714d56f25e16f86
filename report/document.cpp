/*
 * Builds the HTML of a review record: a head with the facts, then for each label its text with the
 * hits in red, the tables of hits, variants and allowed uses, and the totals. toHtml() puts the
 * style sheet and page frame around body(), which joins the pieces made by the functions of the
 * detail namespace. A table is described by a TableShape from shapeOf(); the same shape must go to
 * columnsOf() and cellsOf(), or headings and cells no longer line up. Strings from the record stay
 * plain until they are joined into the markup, where escaped() converts them once.
 */
#include "report/document.h"

#include "check/texts.h"
#include "check/variants.h"
#include "report/render.h"

#include <algorithm>

namespace quillora::report::detail {

// Goes into both the page's title element and the top heading without escaping, so it must hold no
// markup characters.
const QString title = QStringLiteral("标签用语审查记录");

namespace {

// The red of the hits, as the window colours them.
const QString red = QStringLiteral("#ff0000");

// A text as HTML: escaped, line breaks as <br>, control characters (which HTML
// cannot hold) shown as U+FFFD.
QString escaped(const QString& text) {
    QString out;
    // Leaves an eighth more than the source length, because entities and <br> are longer than the
    // characters they replace. This is only a starting size; the string grows further when needed.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&#39;");
            break;
        // Each of these characters gives a <br> of its own, so a CR LF pair still present in a
        // text gives two.
        case u'\n':
        case u'\r':
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            out += QStringLiteral("<br>");
            break;
        // A tab lies below 0x20 and would become U+FFFD in the default branch; this case keeps it.
        case u'\t':
            out += c;
            break;
        default:
            // The loop goes by UTF-16 units. The two halves of a surrogate pair both pass through
            // here unchanged and in order, so characters above U+FFFF survive.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QChar(QChar::ReplacementCharacter);
            else
                out += c;
        }
    }
    return out;
}

QString escaped(std::u16string_view text) {
    return escaped(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

// Escapes both arguments and adds the full-width colon itself, so callers pass plain text and a
// name without a colon.
QString factRow(const QString& name, const QString& value) {
    return QStringLiteral("<tr><td class=\"name\">") + escaped(name) +
           QStringLiteral("：</td><td>") + escaped(value) + QStringLiteral("</td></tr>\n");
}

// The label text from character `from` to `to` (UTF-16), the characters of the
// hits in red spans.
QString labelText(const Section& s, std::size_t from, std::size_t to) {
    // A view, so the substr() calls below copy nothing. `from` must not exceed the text's length,
    // or substr() throws.
    const std::u16string_view text(s.text);
    QString out;
    std::size_t at = from;
    // Finds the first hit that ends after `from`. With hits [2,5) and [8,10) and `from` 5, the
    // first is skipped because its end is not beyond 5. The binary search needs s.red sorted by
    // position.
    auto r = std::lower_bound(s.red.begin(), s.red.end(), from,
                              [](const check::Range& x, std::size_t v) { return x.end() <= v; });
    for (; r != s.red.end() && r->start < to; ++r) {
        // Clips a hit to the requested part, so one that crosses a split is red on both sides:
        // [8,12) split at 10 gives 8 to 10 in the first part and 10 to 12 in the second.
        const std::size_t start = std::max<std::size_t>(r->start, from);
        const std::size_t end = std::min<std::size_t>(r->end(), to);
        // The plain text since the previous hit. Hits must not overlap, since a start before `at`
        // would make this unsigned length wrap around.
        out += escaped(text.substr(at, start - at));
        out += QStringLiteral("<span style=\"color:") + red + QStringLiteral("\">") +
               escaped(text.substr(start, end - start)) + QStringLiteral("</span>");
        at = end;
    }
    // The text after the last hit, or the whole part when no hit falls into it.
    out += escaped(text.substr(at, to - at));
    return out;
}

QString position(std::uint32_t line, std::uint32_t column) {
    return QStringLiteral("%1:%2").arg(line).arg(column);
}

// What a variant's word stands for: its category, reason and suggestion.
QString explanation(const VariantRow& v) {
    // Empty fields are left out before joining, so no stray separator appears. Category A and
    // suggestion B without a reason give "类别：A；建议用语：B".
    QStringList parts;
    if (!v.category.isEmpty())
        parts << QStringLiteral("类别：") + v.category;
    if (!v.reason.isEmpty())
        parts << v.reason;
    if (!v.suggestion.isEmpty())
        parts << QStringLiteral("建议用语：") + v.suggestion;
    return parts.join(QStringLiteral("；"));
}

// How many of a section's variants are disputed readings of recognised
// pictures: "其中图像识别有歧义 N 处".
QString disputedCount(const Section& s) {
    return QStringLiteral("其中%1 %2 处")
        .arg(QString::fromStdString(check::variantKindName(check::VariantKind::Ocr)))
        .arg(s.disputedVariants());
}

const QString reviewHeading = QStringLiteral("核对");

} // namespace

const QStringList& fontFamilies() {
    // Fonts with the Chinese characters, TrueType first: the PDF writer embeds
    // TrueType outlines as font subsets with their Unicode map.
    static const QStringList families{
        QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("AR PL UMing CN"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans")};
    return families;
}

QFont documentFont() {
    QFont font;
    // Qt tries the families in this order and takes a later one where an earlier one is not
    // available.
    font.setFamilies(fontFamilies());
    font.setPointSizeF(10);
    return font;
}

// The pre-wrap on p.label matters: HTML would otherwise collapse runs of spaces and tabs, and the
// label would no longer show the text that the line and column positions refer to.
const QString styleSheet =
    QStringLiteral("h1 { font-size: 18pt; text-align: center; margin-bottom: 8pt; }\n"
                   "h2 { font-size: 13pt; margin-top: 14pt; border-bottom: 1px solid #808080; }\n"
                   "h3 { font-size: 11pt; margin-top: 10pt; margin-bottom: 4pt; }\n"
                   "td.name { color: #404040; padding-right: 12pt; white-space: nowrap; }\n"
                   "p.note { color: #404040; font-size: 9pt; }\n"
                   "p.label { white-space: pre-wrap; border: 1px solid #a0a0a0; padding: 6pt; }\n"
                   "table.hits { border-collapse: collapse; border-color: #808080; }\n"
                   "table.hits th { background-color: #e8e8e8; text-align: left; }\n"
                   "p.total { font-weight: bold; }\n"
                   "p.category, p.total { margin: 2pt 0; }\n");

// The review column appears as soon as one row of the section has a review; the other rows then
// show an empty cell. The answer depends on all rows of the table, so it is the same whichever of
// them are being written. Allowed uses have no such column.
TableShape shapeOf(const Section& s, Table table) {
    auto reviewed = [](const auto& rows) {
        return std::any_of(rows.begin(), rows.end(),
                           [](const auto& r) { return !r.review.isEmpty(); });
    };
    switch (table) {
    case Table::Hits:
        return {table, reviewed(s.rows)};
    case Table::Variants:
        return {table, reviewed(s.variants)};
    case Table::Allowed:
        break;
    }
    return {table, false};
}

// The order of the columns must match the order of the cells in cellsOf(). The percentages of each
// list add up to 100, so a reviewed table takes the 16 for its extra column from the others: among
// the hits, the explanation drops from 34 to 26. The lists are static, so the returned reference
// stays valid.
const std::vector<Column>& columnsOf(TableShape shape) {
    static const std::vector<Column> hits{
        {QStringLiteral("位置（行:列）"), 16}, {QStringLiteral("违禁词"), 12},
        {QStringLiteral("编号"), 6},           {QStringLiteral("类别"), 12},
        {QStringLiteral("说明"), 34},          {QStringLiteral("建议用语"), 20}};
    static const std::vector<Column> reviewedHits{{QStringLiteral("位置（行:列）"), 14},
                                                  {QStringLiteral("违禁词"), 11},
                                                  {QStringLiteral("编号"), 6},
                                                  {QStringLiteral("类别"), 11},
                                                  {QStringLiteral("说明"), 26},
                                                  {QStringLiteral("建议用语"), 16},
                                                  {reviewHeading, 16}};
    static const std::vector<Column> variants{
        {QStringLiteral("位置（行:列）"), 14}, {QStringLiteral("原文写法"), 16},
        {QStringLiteral("违禁词"), 12},        {QStringLiteral("编号"), 6},
        {QStringLiteral("变体类型"), 12},      {QStringLiteral("说明"), 40}};
    static const std::vector<Column> reviewedVariants{{QStringLiteral("位置（行:列）"), 13},
                                                      {QStringLiteral("原文写法"), 14},
                                                      {QStringLiteral("违禁词"), 11},
                                                      {QStringLiteral("编号"), 6},
                                                      {QStringLiteral("变体类型"), 11},
                                                      {QStringLiteral("说明"), 29},
                                                      {reviewHeading, 16}};
    static const std::vector<Column> allowed{{QStringLiteral("位置（行:列）"), 16},
                                             {QStringLiteral("违禁词"), 16},
                                             {QStringLiteral("编号"), 8},
                                             {QStringLiteral("例外用法"), 60}};
    switch (shape.table) {
    case Table::Hits:
        return shape.reviewed ? reviewedHits : hits;
    case Table::Variants:
        return shape.reviewed ? reviewedVariants : variants;
    case Table::Allowed:
        break;
    }
    return allowed;
}

// The upper bound for the index given to cellsOf(). It counts the rows to be listed; the figures
// in totals() come partly from other fields of the section.
std::size_t rowCount(const Section& s, Table table) {
    switch (table) {
    case Table::Hits:
        return s.rows.size();
    case Table::Variants:
        return s.variants.size();
    case Table::Allowed:
        break;
    }
    return s.allowedRows.size();
}

// `i` must be below rowCount() for the same table, as it is not checked here. The cells are plain
// text and still have to be escaped by whoever writes them into HTML.
QStringList cellsOf(const Section& s, TableShape shape, std::size_t i) {
    QStringList cells;
    switch (shape.table) {
    case Table::Hits: {
        const HitRow& r = s.rows[i];
        cells = {position(r.line, r.column), r.word, r.key, r.category, r.reason, r.suggestion};
        // The review goes last because reviewHeading is the last column of the reviewed lists.
        if (shape.reviewed)
            cells << r.review;
        break;
    }
    case Table::Variants: {
        const VariantRow& v = s.variants[i];
        cells = {position(v.line, v.column), v.form, v.word, v.key, v.kinds, explanation(v)};
        if (shape.reviewed)
            cells << v.review;
        break;
    }
    case Table::Allowed: {
        const AllowedRow& a = s.allowedRows[i];
        cells = {position(a.line, a.column), a.word, a.key, a.phrase};
        break;
    }
    }
    return cells;
}

QString tableHtml(const Section& s, TableShape shape) {
    QString h = QStringLiteral("<table class=\"hits\" border=\"1\" cellspacing=\"0\" "
                               "cellpadding=\"4\" width=\"100%\">\n<thead><tr>");
    // In "%1%" the first two characters are the placeholder and the last is the percent sign, so a
    // column of 16 gets width="16%". Headings are fixed texts and go in unescaped.
    for (const Column& c : columnsOf(shape))
        h += QStringLiteral("<th width=\"%1%\">").arg(c.percent) + c.heading +
             QStringLiteral("</th>");
    h += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (std::size_t i = 0; i < rowCount(s, shape.table); ++i) {
        h += QStringLiteral("<tr>");
        for (const QString& cell : cellsOf(s, shape, i))
            h += QStringLiteral("<td>") + escaped(cell) + QStringLiteral("</td>");
        h += QStringLiteral("</tr>\n");
    }
    h += QStringLiteral("</tbody></table>\n");
    return h;
}

// `number` counts from 1 and is shown only when the record has several labels. The result ends
// with the heading of the label text, so labelParagraph() has to follow directly.
QString sectionHead(const Section& s, std::size_t number, std::size_t of) {
    QString h;
    h += QStringLiteral("<h2>");
    if (of > 1)
        h += QStringLiteral("第 %1 份标签：").arg(number);
    else
        h += QStringLiteral("标签：");
    h += escaped(s.source) + QStringLiteral("</h2>\n");
    // The two notices are independent: a section can carry both, one or neither.
    if (s.fromImage)
        h += QStringLiteral("<p class=\"notice\"><b>注意：这份标签的文字是从图片中识别出来的，"
                            "可能有识别错误，请与原稿核对。</b></p>\n");
    if (s.unread > 0)
        h += QStringLiteral("<p class=\"notice\"><b>注意：图片中有 %1 处看似文字却未能识别，"
                            "其中的文字没有检查，请与原稿核对。</b></p>\n")
                 .arg(s.unread);
    h += QStringLiteral("<h3>标签文字</h3>\n");
    return h;
}

// A `from` above 0 means the paragraph continues a label begun earlier, so its top margin is
// removed to let the parts join. section() passes the whole text at once.
QString labelParagraph(const Section& s, std::size_t from, std::size_t to) {
    return (from > 0 ? QStringLiteral("<p class=\"label\" style=\"margin-top:0\">")
                     : QStringLiteral("<p class=\"label\">")) +
           labelText(s, from, to) + QStringLiteral("</p>\n");
}

// Without hits this sentence takes the place of the table, which section() then leaves out.
QString hitsHead(const Section& s) {
    QString h = QStringLiteral("<h3>查出的违禁词</h3>\n");
    if (s.rows.empty())
        h += QStringLiteral("<p>未查出违禁词。</p>\n");
    return h;
}

// The heading of the variant table: only a section with variants has one.
// Disputed readings, which are no written form, are counted and explained
// when there are any.
QString variantsHead(const Section& s) {
    QString h = QStringLiteral("<h3>疑似变体</h3>\n<p class=\"note\">下面是词库中的词换了一种写法"
                               "（中间夹有空白或不可见字符、全角、大小写、繁体、部首或标点等）"
                               "出现的地方。它们不算在违禁词数里，也不标红，请逐一核对。</p>\n");
    if (s.disputedVariants() > 0)
        h += QStringLiteral("<p class=\"note\">") + escaped(disputedCount(s)) +
             QStringLiteral("：识别图片时，同一行的另一种读法在这些地方读出了词库中的词，"
                            "请对照原图核对这些字。</p>\n");
    return h;
}

// The allowed uses: only a section with some has the table.
QString allowedHead(const Section&) {
    return QStringLiteral("<h3>例外用法</h3>\n<p class=\"note\">下面的词出现在词库为它写明的"
                          "例外用法之中，不是违禁词：不标红，也不计入违禁词数。</p>\n");
}

QString totals(const Section& s) {
    // The main line depends on s.count alone. Variants and allowed uses get lines of their own
    // below and are not added to it, as their notes tell the reader.
    QString h = QStringLiteral("<h3>合计</h3>\n<p class=\"total\">") +
                escaped(QString::fromStdString(check::resultLine(s.count))) +
                QStringLiteral("</p>\n");
    if (!s.variants.empty()) {
        h += QStringLiteral("<p class=\"total\">另有疑似变体 %1 处").arg(s.variants.size());
        if (s.disputedVariants() > 0)
            h += QStringLiteral("，") + escaped(disputedCount(s));
        h += QStringLiteral("</p>\n");
    }
    if (s.allowed > 0)
        h += QStringLiteral("<p class=\"total\">另有例外用法 %1 处（不计入）</p>\n").arg(s.allowed);
    // arg() binds to the last literal alone, before the strings are joined, so a category whose
    // text contains "%1" is printed as it is. Calling arg() on the joined string would replace
    // that too.
    for (const CategoryCount& c : s.categories)
        h += QStringLiteral("<p class=\"category\">类别 ") + escaped(c.category) +
             QStringLiteral("：%1 个</p>\n").arg(c.count);
    return h;
}

QString recordHead(const Record& record) {
    QString h;
    h += QStringLiteral("<h1>") + title + QStringLiteral("</h1>\n");
    h += QStringLiteral("<table class=\"facts\" cellspacing=\"0\" cellpadding=\"2\">\n");
    h += factRow(QStringLiteral("审查时间"),
                 record.checkedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Who reviewed the label and what they concluded, when they said so.
    if (!record.reviewer.isEmpty())
        h += factRow(QStringLiteral("审查人"), record.reviewer);
    if (!record.conclusion.isEmpty())
        h += factRow(QStringLiteral("结论"), record.conclusion);
    const DatabaseFacts& db = record.database;
    // Without known facts the file is given as unknown and the time and digest are left out, but
    // the word count is still shown.
    if (db.known) {
        h += factRow(QStringLiteral("词库文件"), db.fileName);
        h += factRow(QStringLiteral("词库修改时间"),
                     db.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        h += factRow(QStringLiteral("词库词数"), QStringLiteral("%1 个").arg(db.wordCount));
        // The ellipsis tells the reader that the digest is cut short and cannot be compared as a
        // full SHA-256.
        h += factRow(QStringLiteral("词库摘要"),
                     QStringLiteral("SHA-256 ") + db.shortSha256 + QStringLiteral("…"));
    } else {
        h += factRow(QStringLiteral("词库文件"), QStringLiteral("未知"));
        h += factRow(QStringLiteral("词库词数"), QStringLiteral("%1 个").arg(db.wordCount));
    }
    h += factRow(QStringLiteral("程序版本"), QStringLiteral("Quillora ") + record.version);
    h += QStringLiteral("</table>\n");
    h += QStringLiteral("<p class=\"note\">位置按行:列写出，行、列都从 1 开始，"
                        "列按字符（Unicode 码位）计。红字是这次检查查出的违禁词。</p>\n");
    return h;
}

namespace {

QString section(const Section& s, std::size_t number, std::size_t of) {
    // The label's text comes first in one piece, then the hits. The hits heading is written even
    // when there are none, while the variants and allowed uses bring their heading only together
    // with a table that has rows.
    QString h = sectionHead(s, number, of) + labelParagraph(s, 0, s.text.size()) + hitsHead(s);
    if (!s.rows.empty())
        h += tableHtml(s, shapeOf(s, Table::Hits));
    if (!s.variants.empty())
        h += variantsHead(s) + tableHtml(s, shapeOf(s, Table::Variants));
    if (!s.allowedRows.empty())
        h += allowedHead(s) + tableHtml(s, shapeOf(s, Table::Allowed));
    return h + totals(s);
}

// The content both formats share: the body of the page.
QString body(const Record& record) {
    QString h = recordHead(record);
    // Sections are numbered from 1 for the reader, and the total lets sectionHead() drop the
    // number when there is just one.
    for (std::size_t i = 0; i < record.sections.size(); ++i)
        h += section(record.sections[i], i + 1, record.sections.size());
    return h;
}

} // namespace

} // namespace quillora::report::detail

namespace quillora::report {

QByteArray toHtml(const Record& record) {
    using namespace detail;
    QString families;
    // Each name is quoted and followed by a comma, so the list can run straight into the fallback
    // fonts named in the body rule. Those must stay after it, or the CSS would end in a comma.
    for (const QString& f : fontFamilies())
        families += u'"' + f + QStringLiteral("\", ");
    // The page is put together by concatenation, with no arg() on the whole, so percent signs in
    // labels and column widths stay as they are.
    const QString page =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>") +
        title + QStringLiteral("</title>\n<style>\nbody { font-family: ") + families +
        QStringLiteral("\"Microsoft YaHei\", SimSun, sans-serif; font-size: 10.5pt; "
                       "max-width: 60em; margin: 2em auto; color: #000000; }\n") +
        styleSheet + QStringLiteral("</style>\n</head>\n<body>\n") + body(record) +
        QStringLiteral("</body>\n</html>\n");
    // The bytes must be UTF-8 because the page's meta element declares that charset; the two have
    // to change together.
    return page.toUtf8();
}

} // namespace quillora::report
