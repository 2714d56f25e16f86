// The command line and the window agree: the same label text, read from a file
// by quillora-check and pasted into the window (line breaks as "\n"), gives the
// same count, the same red characters, the last hit selected, and lines that are
// the editor's lines.

#include "check/texts.h"
#include "support.h"
#include "tests/support/red_marks.h"
#include "tests/ui/fixture.h"
#include "ui/zfcz.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBlock>
#include <QTextDocument>
#include <iconv.h>

namespace quillora::tools::testing {
namespace {

using quillora::testing::redMarks;

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as that would match at every position.
std::string replaced(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::string gb18030(const std::string& utf8) {
    const iconv_t cd = iconv_open("GB18030", "UTF-8");
    // A GB18030 character takes at most four bytes and comes from at least one byte of UTF-8, so
    // four times the input is enough. The extra four keep the buffer from being empty for an empty
    // text.
    std::string out(utf8.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    EXPECT_NE(r, static_cast<std::size_t>(-1));
    // iconv lowers outLeft by what it writes, so the difference is the length of the result.
    out.resize(out.size() - outLeft);
    return out;
}

std::string utf16LeWithBom(const std::string& utf8) {
    const QString s = QString::fromStdString(utf8);
    std::string out = "\xFF\xFE";
    // Goes by UTF-16 units, low byte first: 最 (U+6700) becomes 00 67. A character outside the BMP
    // is already two units in the QString and needs no special care.
    for (const QChar c : s) {
        out.push_back(static_cast<char>(c.unicode() & 0xFF));
        out.push_back(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

struct AgreementCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<WordRow> rows;
    std::string text; // UTF-8 with the file's own line breaks
};

const AgreementCase agreementCases[] = {
    {"MixedLineBreaks",
     {{1, "最"}, {2, "最佳"}, {3, "佳"}, {4, "效果"}},
     "最佳效果\r\n最\r佳\n\n效果最佳\r\n"},
    {"CharactersOutsideTheBmpAndCombiningMarks",
     {{1, "😀"}, {2, "e\xCC\x81"}, {3, "霜"}},
     "😀霜e\xCC\x81\r\n霜😀😀\ré"},
    {"OverlapsOfOneWordAndOfSeveral", {{1, "aa"}, {2, "a"}, {3, "aaa"}}, "aaaa\naaa\r\naa"},
    {"RepeatedNullAndEmptyWords",
     {{3, "治疗"}, {1, std::nullopt}, {2, ""}, {-5, "治疗"}, {4, "疗"}},
     "治疗治疗\n可治疗"},
    {"WordHoldingALineBreak", {{1, "甲\r\n乙"}, {2, "乙"}}, "甲\r\n乙 甲\n乙 甲\r乙"},
    {"NoBreakSpaceAndTab",
     {{1, "a\xC2\xA0"
          "b"},
      {2, "\t"}},
     "a\xC2\xA0"
     "b\ta b\r\n\t"},
    // The editor starts a paragraph at its frame markers U+FDD0 and U+FDD1.
    {"FrameMarkersBreakLines",
     {{1, "a\nb"}, {2, "c"}},
     "a\xEF\xB7\x90"
     "b c\xEF\xB7\x91"
     "c\r\na\xEF\xB7\x91"
     "b"},
    {"NoHit", {{1, "美白"}}, "保湿\r\n"},
    {"EmptyText", {{1, "美白"}}, ""},
};

// GoogleTest finds this through the type's namespace and prints the case name instead of the raw
// contents of the struct.
void PrintTo(const AgreementCase& c, std::ostream* os) {
    *os << c.name;
}

class Agreement : public CliTest, public ::testing::WithParamInterface<AgreementCase> {};

TEST_P(Agreement, WithTheWindow) {
    const AgreementCase& c = GetParam();
    words(c.rows);

    // The window, with the text pasted.
    ui::testing::Form window(ui::testing::storeFor(databasePath(), testPassword));
    // Declared before the scope that points to it, so it is destroyed after that scope has ended.
    ui::testing::RecordingDialogs recorder;
    ui::testing::DialogsScope scope(&recorder);
    // The pair has to go first: replacing "\r" first would turn "\r\n" into two line breaks and
    // shift every later line and offset.
    const std::string pasted = replaced(replaced(c.text, "\r\n", "\n"), "\r", "\n");
    window.richedit->setPlainText(QString::fromStdString(pasted));
    window.Button1Click();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    ASSERT_FALSE(recorder.boxes[0].error) << recorder.boxes[0].text.toStdString();
    const QTextDocument& doc = *window.richedit->document();
    const QString windowRed = redMarks(doc);
    // The window is run once, and its marks and selection serve as the reference for all four
    // files below.
    const auto [selectionStart, selectionEnd] = window.richedit->selectionRange();

    // The encodings differ in bytes but not in text, so each must give the same offsets; a byte
    // order mark must not count as a character.
    const std::pair<const char*, std::string> files[] = {
        {"UTF-8", c.text},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + c.text},
        {"UTF-16LE with BOM", utf16LeWithBom(c.text)},
        {"GB18030", gb18030(c.text)},
    };
    for (const auto& [encoding, bytes] : files) {
        SCOPED_TRACE(encoding);
        file("label.txt", bytes);
        const RunResult r = run({"--format", "json", "label.txt"});
        ASSERT_EQ(r.err, "");
        QJsonParseError error;
        const QJsonObject result =
            QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;

        const int count = result["count"].toInt();
        EXPECT_EQ(window.Label2->text().toStdString(), check::resultLine(count));
        // The exit code alone tells whether there were hits, however many.
        EXPECT_EQ(r.code, count ? checkExitHits : checkExitClean);

        const QJsonArray hits = result["hits"].toArray();
        ASSERT_EQ(hits.size(), count);
        // Starts as blanks, one for each position in the window's marks, so the two strings can be
        // compared directly.
        QString cliRed(windowRed.size(), u' ');
        for (const QJsonValue& v : hits) {
            const QJsonObject h = v.toObject();
            const int offset = h["offset"].toInt();
            const int length = h["length"].toInt();
            // Keeps the loop below inside the string; a hit may end exactly at the end of the
            // text.
            ASSERT_LE(offset + length, cliRed.size());
            // Overlapping hits mark the same position more than once, which leaves the union of
            // all hits.
            for (int i = offset; i < offset + length; ++i)
                cliRed[i] = u'^';
            // Lines are the editor's paragraphs; columns count characters.
            const QTextBlock block = doc.findBlock(offset);
            // Blocks are numbered from 0, lines from 1.
            EXPECT_EQ(h["line"].toInt(), block.blockNumber() + 1);
            // Offsets count UTF-16 units but columns count whole characters. In "霜😀😀" the last
            // character starts three units into the line, with two characters before it, so its
            // column is 3 and not 4.
            const QString before = block.text().left(offset - block.position());
            EXPECT_EQ(h["column"].toInt(), before.toUcs4().size() + 1);
        }
        // A line break has no colour of its own in the editor: a hit that spans
        // one leaves it uncoloured.
        for (qsizetype i = 0; i < cliRed.size(); ++i)
            if (doc.characterAt(static_cast<int>(i)) == QChar::ParagraphSeparator)
                cliRed[i] = u' ';
        EXPECT_EQ(cliRed, windowRed);
        // With no hits there is no last one to compare the selection with.
        if (count > 0) {
            const QJsonObject last = hits.last().toObject();
            EXPECT_EQ(selectionStart, last["offset"].toInt());
            // The end is exclusive, one position past the last character of the hit.
            EXPECT_EQ(selectionEnd, last["offset"].toInt() + last["length"].toInt());
        }
    }
}

// Names each test after its case, so a failure shows the case name rather than an index.
INSTANTIATE_TEST_SUITE_P(Cases, Agreement, ::testing::ValuesIn(agreementCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillora::tools::testing
