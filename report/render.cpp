#include "report/render.h"

#include "check/texts.h"
#include "jet/error.h"
#include "jet/handles.h"
#include "jet/syserror.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillora::report {

namespace {

const QString title = QStringLiteral("标签用语审查记录");
// The red of the hits, as the window colours them.
const QString red = QStringLiteral("#ff0000");
// Fonts with the Chinese characters, TrueType first: the PDF writer embeds
// TrueType outlines as font subsets with their Unicode map.
const QStringList fontFamilies{QStringLiteral("WenQuanYi Zen Hei"),
                               QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC"),
                               QStringLiteral("Noto Sans")};

// A text as HTML: escaped, line breaks as <br>, control characters (which HTML
// cannot hold) shown as U+FFFD.
QString escaped(const QString& text) {
    QString out;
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
        case u'\n':
        case u'\r':
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            out += QStringLiteral("<br>");
            break;
        case u'\t':
            out += c;
            break;
        default:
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

QString factRow(const QString& name, const QString& value) {
    return QStringLiteral("<tr><td class=\"name\">") + escaped(name) +
           QStringLiteral("：</td><td>") + escaped(value) + QStringLiteral("</td></tr>\n");
}

// The label text, the characters of the hits in red spans.
QString labelText(const Section& s) {
    const std::u16string_view text(s.text);
    QString out;
    std::size_t at = 0;
    for (const check::Range& r : s.red) {
        out += escaped(text.substr(at, r.start - at));
        out += QStringLiteral("<span style=\"color:") + red + QStringLiteral("\">") +
               escaped(text.substr(r.start, r.length)) + QStringLiteral("</span>");
        at = r.end();
    }
    out += escaped(text.substr(at));
    return out;
}

QString section(const Section& s, std::size_t number, std::size_t of) {
    QString h;
    h += QStringLiteral("<h2>");
    if (of > 1)
        h += QStringLiteral("第 %1 份标签：").arg(number);
    else
        h += QStringLiteral("标签：");
    h += escaped(s.source) + QStringLiteral("</h2>\n");
    if (s.fromImage)
        h += QStringLiteral("<p class=\"notice\"><b>注意：这份标签的文字是从图片中识别出来的，"
                            "可能有识别错误，请与原稿核对。</b></p>\n");

    h += QStringLiteral("<h3>标签文字</h3>\n<p class=\"label\">") + labelText(s) +
         QStringLiteral("</p>\n");

    h += QStringLiteral("<h3>查出的违禁词</h3>\n");
    if (s.rows.empty()) {
        h += QStringLiteral("<p>未查出违禁词。</p>\n");
    } else {
        h += QStringLiteral(
            "<table class=\"hits\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
            "width=\"100%\">\n<thead><tr><th width=\"16%\">位置（行:列）</th>"
            "<th width=\"12%\">违禁词</th><th width=\"6%\">编号</th><th width=\"12%\">类别</th>"
            "<th width=\"34%\">说明</th><th width=\"20%\">建议用语</th></tr></thead>\n<tbody>\n");
        for (const HitRow& r : s.rows)
            h += QStringLiteral("<tr><td>%1:%2</td><td>").arg(r.line).arg(r.column) +
                 escaped(r.word) + QStringLiteral("</td><td>") + escaped(r.key) +
                 QStringLiteral("</td><td>") + escaped(r.category) + QStringLiteral("</td><td>") +
                 escaped(r.reason) + QStringLiteral("</td><td>") + escaped(r.suggestion) +
                 QStringLiteral("</td></tr>\n");
        h += QStringLiteral("</tbody></table>\n");
    }

    h += QStringLiteral("<h3>合计</h3>\n<p class=\"total\">") +
         escaped(QString::fromStdString(check::resultLine(s.count))) + QStringLiteral("</p>\n");
    for (const CategoryCount& c : s.categories)
        h += QStringLiteral("<p class=\"category\">类别 ") + escaped(c.category) +
             QStringLiteral("：%1 个</p>\n").arg(c.count);
    return h;
}

// The content both formats share: the body of the page.
QString body(const Record& record) {
    QString h;
    h += QStringLiteral("<h1>") + title + QStringLiteral("</h1>\n");
    h += QStringLiteral("<table class=\"facts\" cellspacing=\"0\" cellpadding=\"2\">\n");
    h += factRow(QStringLiteral("审查时间"),
                 record.checkedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const DatabaseFacts& db = record.database;
    if (db.known) {
        h += factRow(QStringLiteral("词库文件"), db.fileName);
        h += factRow(QStringLiteral("词库修改时间"),
                     db.modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        h += factRow(QStringLiteral("词库词数"), QStringLiteral("%1 个").arg(db.wordCount));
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
    for (std::size_t i = 0; i < record.sections.size(); ++i)
        h += section(record.sections[i], i + 1, record.sections.size());
    return h;
}

// The style sheet; Qt's rich text understands the part it draws with.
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

QFont documentFont() {
    QFont font;
    font.setFamilies(fontFamilies);
    font.setPointSizeF(10);
    return font;
}

// Drawing a page draws, besides the lines on it, the line of a paragraph just
// above the page's top (clipped away, but its text still lands in a PDF, which
// then holds that line twice). A paragraph that runs over a page's end is
// therefore split where the new page begins: the pages look the same, and each
// draws only its own lines.
// The places where a paragraph runs onto a new page.
std::vector<int> pageBreaksInParagraphs(QTextDocument& doc, qreal pageHeight) {
    std::vector<int> splits;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextLayout* lines = b.layout();
        if (!lines || lines->lineCount() < 2)
            continue;
        const qreal top = layout->blockBoundingRect(b).top();
        auto page = [&](int k) {
            return static_cast<long long>((top + lines->lineAt(k).y()) / pageHeight);
        };
        for (int k = 1; k < lines->lineCount(); ++k)
            if (page(k) != page(k - 1))
                splits.push_back(b.position() + lines->lineAt(k).textStart());
    }
    return splits;
}

void splitParagraphsAtPageBreaks(QTextDocument& doc, qreal pageHeight) {
    // The two parts keep the paragraph's place, lines and margins outside, so
    // the pages stay as they were; a second pass catches any that moved.
    for (int pass = 0; pass < 3; ++pass) {
        // The whole document laid out first (the layout works lazily, and a
        // block it has not reached has no lines to split yet), also after the
        // splits of the pass before.
        doc.pageCount();
        const std::vector<int> splits = pageBreaksInParagraphs(doc, pageHeight);
        if (splits.empty())
            return;
        // All splits of a pass are one edit, so the document is laid out anew
        // once after them. Laid out after each split, as separate edits are,
        // the record took time in the square of its length.
        QTextCursor cursor(&doc);
        cursor.beginEditBlock();
        for (auto at = splits.rbegin(); at != splits.rend(); ++at) {
            cursor.setPosition(*at);
            // A line break (<br>) before the split becomes the split; left
            // there, it would end the upper part with an empty line.
            if (*at > 0 && doc.characterAt(*at - 1) == QChar(QChar::LineSeparator))
                cursor.deletePreviousChar();
            QTextBlockFormat upper = cursor.blockFormat();
            QTextBlockFormat lower = upper;
            upper.setBottomMargin(0);
            lower.setTopMargin(0);
            cursor.setBlockFormat(upper);
            cursor.insertBlock(lower);
        }
        cursor.endEditBlock();
    }
}

[[noreturn]] void saveFailed(const QString& path, const std::string& why) {
    throw ReportError("无法保存审查记录" + jet::inQuotes(path.toStdString()) + "：" + why + "。");
}

} // namespace

QByteArray toHtml(const Record& record) {
    QString families;
    for (const QString& f : fontFamilies)
        families += u'"' + f + QStringLiteral("\", ");
    const QString page =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>") +
        title + QStringLiteral("</title>\n<style>\nbody { font-family: ") + families +
        QStringLiteral("\"Microsoft YaHei\", SimSun, sans-serif; font-size: 10.5pt; "
                       "max-width: 60em; margin: 2em auto; color: #000000; }\n") +
        styleSheet + QStringLiteral("</style>\n</head>\n<body>\n") + body(record) +
        QStringLiteral("</body>\n</html>\n");
    return page.toUtf8();
}

void paint(const Record& record, QPagedPaintDevice& device) {
    QTextDocument doc;
    // Drawn once and never edited back: the splits below keep no undo record.
    doc.setUndoRedoEnabled(false);
    doc.setDefaultFont(documentFont());
    doc.setDefaultStyleSheet(styleSheet);
    doc.documentLayout()->setPaintDevice(&device);
    doc.setHtml(body(record));

    // Each page: the content above, its number in a line at the foot.
    const qreal width = device.width();
    const qreal height = device.height();
    QFont footFont = documentFont();
    footFont.setPointSizeF(9);
    const qreal footer = QFontMetricsF(footFont, &device).height() * 2;
    const qreal contentHeight = height - footer;
    if (width <= 0 || contentHeight <= 0)
        throw ReportError("纸张太小，放不下审查记录。");
    doc.setPageSize(QSizeF(width, contentHeight));
    splitParagraphsAtPageBreaks(doc, contentHeight);

    QPainter painter;
    if (!painter.begin(&device))
        throw ReportError("无法在打印机或文件上绘制审查记录。");
    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (i > 0 && !device.newPage())
            throw ReportError("无法为审查记录开始新的一页。");
        painter.save();
        painter.translate(0, -contentHeight * i);
        const QRectF page(0, contentHeight * i, width, contentHeight);
        painter.setClipRect(page);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = page;
        context.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
        painter.setFont(footFont);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, contentHeight, width, footer), Qt::AlignCenter,
                         QStringLiteral("%1 第 %2 页，共 %3 页").arg(title).arg(i + 1).arg(pages));
    }
    if (!painter.end())
        throw ReportError("无法完成审查记录的绘制。");
}

QByteArray toPdf(const Record& record) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Quillora ") + record.version);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(18, 16, 18, 12), QPageLayout::Millimeter);
        writer.setResolution(600);
        paint(record, writer);
    }
    return buffer.data();
}

bool formatOf(const QString& fileName, Format& format) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QStringLiteral("pdf"))
        format = Format::Pdf;
    else if (suffix == QStringLiteral("html") || suffix == QStringLiteral("htm"))
        format = Format::Html;
    else
        return false;
    return true;
}

void save(const Record& record, const QString& path) {
    Format format;
    if (!formatOf(path, format))
        saveFailed(path, "文件名应以 .pdf 或 .html 结尾");
    writeAtomically(path, format == Format::Pdf ? toPdf(record) : toHtml(record));
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    const std::string target = QFile::encodeName(path).toStdString();
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        saveFailed(path, jet::systemReason(EISDIR));
    // A file replaced keeps its permissions; a new one gets 0666 less the umask.
    mode_t mode = exists ? (st.st_mode & 07777) : 0;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : dir) + "." + base + ".XXXXXX";
    jet::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd)
        saveFailed(path, "无法在文件夹" + jet::inQuotes(dir) + "中创建临时文件（" +
                             jet::systemReason(errno) + "）");
    jet::TemporaryFile cleanup(temp);
    if (::fchmod(fd.get(), mode) != 0)
        saveFailed(path, jet::systemReason(errno));
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.constData() + done,
                                  static_cast<std::size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            saveFailed(path, "写入失败（" + jet::systemReason(n < 0 ? errno : EIO) + "）");
        done += n;
    }
    if (::fsync(fd.get()) != 0 || fd.close() != 0)
        saveFailed(path, "写入磁盘失败（" + jet::systemReason(errno) + "）");
    if (::rename(temp.c_str(), target.c_str()) != 0)
        saveFailed(path, "无法替换原文件（" + jet::systemReason(errno) + "）");
    cleanup.kept();
    // The rename itself reaches the disk with the folder.
    if (const jet::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder)
        ::fsync(folder.get());
}

} // namespace quillora::report
