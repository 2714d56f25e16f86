// quillora-check --report: the real binary, without any display, writes one
// record of every checked file besides its normal output, in the format the
// file name's extension names.

#include "list/settings.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"
#include "tests/support/word_database.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTextDocument>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace quillora;
using quillora::testsupport::readFile;
using quillora::testsupport::writeFile;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// The tool runs as a separate process here, so the fixture builds a complete program folder in a
// temporary directory. That folder is also the working directory of each run, which lets the tests
// name labels and records relative to it.
class Report : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "system");
        fs::copy_file(quillora::testing::helpers::checkBinary, dir_ / "quillora-check");
        fs::copy_file(quillora::testing::helpers::jetread,
                      dir_ / fs::path(quillora::testing::helpers::jetread).filename());
        // The password given here has to match the one in the settings file written below. The two
        // words give a.txt one hit on each of its lines and b.txt none.
        quillora::testing::writeWordList(list::wordDatabasePath(dir_.string()),
                                         {{1, "美白"}, {2, "最"}}, "p6620");
        writeFile((dir_ / list::settingsFileName).string(), "[database]\nDatabasePassword=p6620\n");
        writeFile((dir_ / "a.txt").string(), "美白霜\n最温和");
        writeFile((dir_ / "b.txt").string(), "保湿乳");
    }

    // The binary with no display of any kind in its environment.
    Outcome run(const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dir_.string()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The password variable goes too, so a value set in the developer's shell cannot take part
        // in the run.
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", list::passwordEnvironmentVariable})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString((dir_ / "quillora-check").string()), args);
        EXPECT_TRUE(p.waitForStarted());
        // Ends the child's standard input, so a read from it would see end of file instead of
        // waiting.
        p.closeWriteChannel();
        // Checks in this function are EXPECT, since ASSERT returns without a value and cannot be
        // used where an Outcome is returned.
        EXPECT_TRUE(p.waitForFinished(60'000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAllStandardOutput().toStdString(),
                p.readAllStandardError().toStdString()};
    }

    // Reduces PDF and HTML text to one comparable string. White space goes first because the page
    // line pattern contains none: "第 1 页" has to become "第1页" before it can match. Page lines are
    // dropped since a page break could put one in the middle of an expected section.
    static QString squeezed(QString text) {
        text.remove(QRegularExpression(QStringLiteral("\\s")));
        text.remove(QRegularExpression(QStringLiteral("标签用语审查记录第\\d+页，共\\d+页")));
        return text;
    }

    // The sections of both files, in order: the text, the rows, the totals.
    static void expectSections(const QString& text) {
        const QString first =
            QStringLiteral("第1份标签：a.txt标签文字美白霜最温和查出的违禁词位置（行:"
                           "列）违禁词编号类别说明建议用语"
                           "1:1美白12:1最2合计系统共查出违禁词汇2个类别未分类：2个");
        const QString second =
            QStringLiteral("第2份标签：b.txt标签文字保湿乳查出的违禁词未查出违禁词。"
                           "合计系统共查出违禁词汇0个");
        // Only the label of the modification time is compared, as its value differs from run to
        // run.
        EXPECT_TRUE(text.contains(QStringLiteral("词库文件：check.mdb词库修改时间：")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("词库词数：2个"))) << text.toStdString();
        // Matching at the end proves that b.txt follows a.txt directly and that nothing comes
        // after the totals.
        EXPECT_TRUE(text.endsWith(first + second)) << text.toStdString();
    }

    // Has to stay declared before dir_, which is initialized from its path.
    quillora::testsupport::TempDir temp_;
    fs::path dir_{temp_.path()};
};

TEST_F(Report, OneRecordOfEveryFileBesidesTheOutput) {
    const Outcome plain = run({"a.txt", "b.txt"});
    const Outcome pdf = run({"--report", "record.pdf", "a.txt", "b.txt"});
    // One file with hits is enough for status 1, although b.txt has none.
    EXPECT_EQ(pdf.code, 1) << pdf.err;
    EXPECT_EQ(pdf.out, plain.out);
    EXPECT_EQ(pdf.err, "");
    // With -raw the text comes in content stream order rather than page layout, and "-" sends it
    // to standard output.
    const auto text =
        testsupport::run({PDFTOTEXT, "-raw", "-enc", "UTF-8", (dir_ / "record.pdf").string(), "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    expectSections(squeezed(QString::fromStdString(text.out)));

    // Also covers the option joined with "=" and an extension in capitals.
    const Outcome html = run({"--report=record.HTM", "a.txt", "b.txt"});
    EXPECT_EQ(html.code, 1) << html.err;
    EXPECT_EQ(html.out, plain.out);
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(readFile((dir_ / "record.HTM").string())));
    expectSections(squeezed(doc.toPlainText()));
}

// The variants the run reports are in the record too, apart from the hits.
TEST_F(Report, VariantsInTheirOwnSection) {
    // The line break splits the listed word, so the exact check finds nothing and the variant
    // alone brings status 1.
    writeFile((dir_ / "c.txt").string(), "美\n白");
    const Outcome html = run({"--report", "record.html", "c.txt"});
    EXPECT_EQ(html.code, 1) << html.err;
    QTextDocument doc;
    doc.setHtml(QString::fromStdString(readFile((dir_ / "record.html").string())));
    const QString text = squeezed(doc.toPlainText());
    for (const QString& part :
         {QStringLiteral("疑似变体"), QStringLiteral("1:1美[换行]白美白1空白"),
          QStringLiteral("系统共查出违禁词汇0个另有疑似变体1处")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " not in " << text.toStdString();

    const Outcome none = run({"--variants", "none", "--report", "none.html", "c.txt"});
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(readFile((dir_ / "none.html").string()).find("疑似变体"), std::string::npos);
}

TEST_F(Report, WrongNameOrPlaceIsAnError) {
    const Outcome usage = run({"--report", "record.txt", "a.txt"});
    EXPECT_EQ(usage.code, 2);
    EXPECT_EQ(usage.out, "");
    // Only the start is compared, because the usage text follows the message.
    EXPECT_TRUE(usage.err.starts_with(
        "审查记录的文件名“record.txt”应以 .pdf 或 .html 结尾（按扩展名选择格式）。\n\n用法："))
        << usage.err;

    // The check's output comes first; the record that cannot be written is an error.
    const Outcome unwritable = run({"--report", "a.txt/record.pdf", "a.txt"});
    // A regular file stands where a folder is needed, so creating the record fails whatever the
    // user's permissions.
    EXPECT_EQ(unwritable.code, 2);
    EXPECT_NE(unwritable.out.find("系统共查出违禁词汇 2 个"), std::string::npos);
    EXPECT_EQ(unwritable.err, "无法保存审查记录“a.txt/record.pdf”：无法在文件夹“a.txt/”中创建"
                              "临时文件（路径中有一部分不是文件夹）。\n");
    EXPECT_EQ(readFile((dir_ / "a.txt").string()), "美白霜\n最温和");
}

// A record named as one of the labels, also through a link of either kind,
// would replace that label: refused before anything is checked.
TEST_F(Report, RecordIsNeverOneOfTheLabels) {
    const std::string label = "美白霜<br>最温和";
    writeFile((dir_ / "same.html").string(), label);
    fs::create_symlink("same.html", dir_ / "link.html");
    fs::create_hard_link(dir_ / "same.html", dir_ / "hard.html");
    // Each case holds the arguments, then the record and the label as the message must name them,
    // which is as they were typed and not as the links resolve. In the second case the clash is
    // with the second label, so comparing only the first would miss it.
    const struct {
        QStringList args;
        const char* record;
        const char* file;
    } cases[] = {
        {{"--report", "same.html", "same.html"}, "same.html", "same.html"},
        {{"--report", "link.html", "b.txt", "same.html"}, "link.html", "same.html"},
        {{"--report=same.html", "link.html"}, "same.html", "link.html"},
        {{"--report", "hard.html", "same.html"}, "hard.html", "same.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = run(c.args);
        // A check of these labels would find hits and give 1, so 2 with empty output shows that
        // the run stopped beforehand.
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("审查记录文件“" + std::string(c.record) +
                                      "”就是要检查的文件“" + c.file +
                                      "”，写入记录会覆盖它；请另选记录的文件名。\n\n用法："))
            << r.err;
        EXPECT_EQ(readFile((dir_ / "same.html").string()), label);
        // Replacing the link itself would leave same.html intact, so the content check above would
        // not notice it.
        EXPECT_TRUE(fs::is_symlink(dir_ / "link.html"));
    }
}

} // namespace
