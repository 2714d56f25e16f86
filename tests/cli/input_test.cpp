// What quillora-check reads: label texts in every encoding a reviewer's tools
// write, each found or warned about, never passed silently; inputs that are too
// large, endless, or not files at all, each an error of its own file while the
// others are still checked.

#include "support.h"
#include "sys/handles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace quillora::tools::testing {
namespace {

// `utf8` in `encoding` (an iconv name).
std::string encoded(const std::string& utf8, const char* encoding) {
    sys::Iconv cd(encoding, "UTF-8");
    EXPECT_TRUE(cd.valid()) << encoding;
    std::string out(utf8.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    EXPECT_NE(::iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
    out.resize(out.size() - outLeft);
    return out;
}

// ---------------------------------------------------------------------------
// Every reading finds its hits or warns

const std::vector<WordRow> labelWords = {
    {1, "唯一"}, {2, "燃脂"}, {3, "药妆"}, {4, "美白"}, {5, "最"},
    {6, "祛斑"}, {7, "永久"}, {8, "医用"}, {9, "神奇"}, {10, "SPF100"},
};

struct Wording {
    const char* before;
    const char* after;
};

// Short labels as reviewers paste them: the word alone, in a phrase, with
// punctuation, digits and a line break.
const Wording wordings[] = {
    {"", ""},
    {"本品", "配方"},
    {"精华液：", "，温和不刺激。"},
    {"净含量50g\n", "护理"},
};

struct Form {
    const char* name;
    const char* iconvName;
    const char* prefix; // a byte order mark
    bool mayWarn;       // without a byte order mark a short text may be read either way
};

const Form forms[] = {
    {"utf16le", "UTF-16LE", "", true},
    {"utf16be", "UTF-16BE", "", true},
    {"gbk", "GBK", "", true},
    {"utf8", "UTF-8", "", false},
    {"utf8bom", "UTF-8", "\xEF\xBB\xBF", false},
};

using Readings = CliTest;

TEST_F(Readings, EveryLabelFindsItsWordOrWarns) {
    words(labelWords);
    std::vector<std::string> args{"--format", "json"};
    struct Expected {
        std::string file, word;
        bool mayWarn;
    };
    std::vector<Expected> expected;
    for (const Form& form : forms)
        for (const WordRow& w : labelWords)
            for (std::size_t k = 0; k < std::size(wordings); ++k) {
                const std::string word = *w.mc;
                const std::string name = std::string(form.name) + "-" + std::to_string(*w.bh) +
                                         "-" + std::to_string(k) + ".txt";
                file(name, form.prefix + encoded(wordings[k].before + word + wordings[k].after,
                                                 form.iconvName));
                args.push_back(name);
                expected.push_back({name, word, form.mayWarn});
            }
    const RunResult r = run(args);
    EXPECT_EQ(r.code, checkExitHits);
    std::istringstream lines(r.out);
    std::string line;
    std::size_t i = 0, found = 0, warned = 0;
    for (; std::getline(lines, line) && i < expected.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.file);
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        ASSERT_EQ(o["file"].toString().toStdString(), e.file);
        bool hit = false;
        for (const QJsonValue& h : o["hits"].toArray())
            hit = hit || h.toObject()["word"].toString().toStdString() == e.word;
        const bool warning =
            r.err.find("注意：文件“" + e.file + "”的编码不能确定") != std::string::npos;
        EXPECT_EQ(o["encodingUncertain"].toBool(), warning);
        EXPECT_TRUE(hit || warning) << line;
        if (!e.mayWarn) {
            EXPECT_TRUE(hit) << line;
            EXPECT_FALSE(warning);
            EXPECT_EQ(o["encoding"].toString(), "UTF-8");
        }
        found += hit;
        warned += warning;
    }
    EXPECT_EQ(i, expected.size());
    RecordProperty("found", static_cast<int>(found));
    RecordProperty("warned", static_cast<int>(warned));
}

// Plain ASCII is UTF-8; only an even number of its bytes could be UTF-16 too.
TEST_F(Readings, AsciiIsUtf8) {
    words(labelWords);
    file("odd.txt", "SPF100+ lotion");
    file("even.txt", "SPF100 lotion, for daily use");
    const RunResult r = run({"--format", "json", "odd.txt", "even.txt"});
    EXPECT_EQ(
        r.out,
        R"({"file":"odd.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,)"
        R"("encodingAlternatives":[],"count":1,"hits":[{"word":"SPF100","bh":"10",)"
        R"("offset":0,"length":6,"line":1,"column":1,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
        "\n"
        R"({"file":"even.txt","source":"text","encoding":"UTF-8","encodingUncertain":false,)"
        R"("encodingAlternatives":[],"count":1,"hits":[{"word":"SPF100","bh":"10",)"
        R"("offset":0,"length":6,"line":1,"column":1,"category":null,"reason":null,"suggestion":null}],"categories":[],"variants":[]})"
        "\n");
    EXPECT_EQ(r.err, "");
}

// Labels in other alphabets: valid UTF-8 with multi-byte sequences is hardly
// ever anything else, even when the bytes are also GBK (Crème is Cr猫me).
TEST_F(Readings, ShortLabelsInOtherAlphabetsAreUtf8) {
    const std::vector<WordRow> foreignWords = {
        {1, "Crème"},
        {2, "Sérum"},
        {3, "café"},
        {4, "e\xCC\x81"
            "clat"},
        {5, "Noël"},
        {6, "ника"},
        {7, "крем"},
        {8, "сыворотка"},
        {9, "κρέμα"},
        {10, "μέλι"},
    };
    const Wording foreignWordings[] = {{"", ""}, {"", " 50 ml"}, {"Soin ", ""}, {"", "\n"}};
    words(foreignWords);
    std::vector<std::string> args{"--format", "json"};
    std::vector<std::string> expected;
    for (const WordRow& w : foreignWords)
        for (const Wording& wording : foreignWordings) {
            const std::string name = "label-" + std::to_string(args.size() - 1) + ".txt";
            file(name, wording.before + *w.mc + wording.after);
            args.push_back(name);
            expected.push_back(*w.mc);
        }
    ASSERT_EQ(expected.size(), 40u);
    const RunResult r = run(args);
    EXPECT_EQ(r.code, checkExitHits);
    std::istringstream lines(r.out);
    std::string line;
    std::size_t i = 0, uncertain = 0;
    for (; std::getline(lines, line) && i < expected.size(); ++i) {
        SCOPED_TRACE(args[i + 2]);
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        EXPECT_EQ(o["encoding"].toString(), "UTF-8") << line;
        const QJsonArray hits = o["hits"].toArray();
        ASSERT_EQ(hits.size(), 1) << line;
        EXPECT_EQ(hits[0].toObject()["word"].toString().toStdString(), expected[i]);
        uncertain += o["encodingUncertain"].toBool();
    }
    EXPECT_EQ(i, expected.size());
    RecordProperty("uncertain", static_cast<int>(uncertain));
}

// When another plausible reading of a file has hits, the file does not pass:
// the warning names each reading's count, JSON carries them, and the status is
// 1. The bytes C3 A9 are é in UTF-8 (a letter of one script: taken as UTF-8)
// and 茅 in GBK.
TEST_F(Readings, UncertainFileWithHitsInAnotherReadingIsNotClean) {
    words({{1, "茅"}, {2, "美白"}});
    file("f.txt", "\xC3\xA9");
    const RunResult r = run({"--format", "json", "f.txt"});
    EXPECT_EQ(r.out,
              R"({"file":"f.txt","source":"text","encoding":"UTF-8","encodingUncertain":true,)"
              R"("encodingAlternatives":["GB18030"],)"
              R"("alternatives":[{"encoding":"GB18030","count":1}],"count":0,"hits":[],)"
              R"("categories":[],"variants":[]})"
              "\n");
    EXPECT_EQ(r.err, "注意：文件“f.txt”的编码不能确定，已按 UTF-8 读取（系统共查出违禁词汇 0 "
                     "个）；也可能是 GB18030（按它读取查出 1 个）。如果读错了，请用 --encoding "
                     "指定编码。\n");
    EXPECT_EQ(r.code, checkExitHits);

    // Four bytes of two letters of two alphabets (Ωé, éΩ), also two GBK
    // characters: whichever reading is taken, the word of the other is named.
    words({{1, "Ωé"}, {2, "éΩ"}});
    for (const char* bytes : {"\xCE\xA9\xC3\xA9", "\xC3\xA9\xCE\xA9"}) {
        file("g.txt", bytes);
        const RunResult two = run({"g.txt"});
        EXPECT_EQ(two.code, checkExitHits) << two.out << two.err;
    }

    // No reading with a hit: the file is clean.
    words({{2, "美白"}});
    const RunResult clean = run({"f.txt"});
    EXPECT_EQ(clean.out, "f.txt: 系统共查出违禁词汇 0 个\n");
    EXPECT_EQ(clean.code, checkExitClean);
}

// ---------------------------------------------------------------------------
// Inputs that are not label texts

const std::string tooLarge = "内容超过 64 MiB 的上限，不像是标签文本（是设备或无尽的管道？）";

using Inputs = CliTest;

TEST_F(Inputs, TooLargeOrEndlessIsAnErrorOfItsFileAlone) {
    words({{1, "美白"}});
    file("a.txt", "美白");
    file("big.txt", "");
    fs::resize_file(dir_ / "big.txt", labelSizeLimit + 1);
    const RunResult r = run({"/dev/zero", "big.txt", "a.txt"});
    EXPECT_EQ(r.out, "a.txt:1:1: 美白（编号 1，偏移 0）\n"
                     "a.txt: 系统共查出违禁词汇 1 个\n");
    EXPECT_EQ(r.err, "无法读取文件“/dev/zero”：" + tooLarge + "。\n无法读取文件“big.txt”：" +
                         tooLarge + "。\n");
    EXPECT_EQ(r.code, checkExitError);

    const RunResult in = run({"-", "a.txt"}, std::string(labelSizeLimit + 1, 'a'));
    EXPECT_EQ(in.err, "无法读取标准输入：" + tooLarge + "。\n");
    EXPECT_EQ(in.code, checkExitError);
}

TEST_F(Inputs, NamedPipeIsReadOrGivenUpWithoutAWriter) {
    words({{1, "美白"}});
    file("a.txt", "美白");
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    pipeWriterWait = std::chrono::milliseconds(100);
    const RunResult alone = run({"pipe", "a.txt"});
    EXPECT_EQ(alone.err, "无法读取文件“pipe”：这是一个命名管道，等待后仍没有程序向它写入。\n");
    EXPECT_EQ(alone.out, "a.txt:1:1: 美白（编号 1，偏移 0）\n"
                         "a.txt: 系统共查出违禁词汇 1 个\n");
    EXPECT_EQ(alone.code, checkExitError);

    // A writer that comes after the tool has started, and writes in two parts.
    pipeWriterWait = std::chrono::milliseconds(30'000);
    std::thread writer([path = dir_ / "pipe"] {
        std::ofstream out(path, std::ios::binary);
        out << "保湿" << std::flush;
        out << "美白";
    });
    const RunResult written = run({"pipe"});
    writer.join();
    EXPECT_EQ(written.out, "pipe:1:3: 美白（编号 1，偏移 2）\n"
                           "pipe: 系统共查出违禁词汇 1 个\n");
    EXPECT_EQ(written.code, checkExitHits);
}

// Standard input is read once, under whichever of its names comes first; a
// second name of it is an error of its own.
TEST_F(Inputs, StandardInputIsReadOnce) {
    words({{1, "美白"}});
    const RunResult r = run({"-", "/dev/stdin"}, "美白");
    EXPECT_EQ(r.out, "-:1:1: 美白（编号 1，偏移 0）\n"
                     "-: 系统共查出违禁词汇 1 个\n");
    EXPECT_EQ(r.err,
              "无法读取文件“/dev/stdin”：这是标准输入，标准输入只能读取一次，前面已读过。\n");
    EXPECT_EQ(r.code, checkExitError);

    const RunResult json = run({"--format", "json", "/dev/stdin", "-"}, "美白");
    EXPECT_NE(json.out.find(R"({"file":"/dev/stdin","source":"text",)"), std::string::npos);
    EXPECT_NE(json.out.find(R"({"file":"-","error":"无法读取标准输入：标准输入只能读取一次，)"
                            R"(前面已作为“/dev/stdin”读过。"})"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.code, checkExitError);

    // Never beside --password-stdin, under any of its names.
    const RunResult password = run({"--password-stdin", "/dev/fd/0"}, "c7315\n美白");
    EXPECT_EQ(password.err.rfind("使用 --password-stdin 时标准输入用于密码，文件“/dev/fd/0”也是标准"
                                 "输入，不能检查。\n",
                                 0),
              0u)
        << password.err;
    EXPECT_EQ(password.code, checkExitError);
}

TEST_F(Inputs, SocketIsNotAFile) {
    words({{1, "美白"}});
    const sys::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_TRUE(socket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / "sock").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const RunResult r = run({"sock"});
    EXPECT_EQ(r.err, "无法读取文件“sock”：这是一个套接字，不是文件。\n");
    EXPECT_EQ(r.code, checkExitError);
}

} // namespace
} // namespace quillora::tools::testing
