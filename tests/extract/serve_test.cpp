// The helper kept for the jobs of one extractor: files and pasted pictures from
// any thread share one helper process, which dies with the program; after a
// job that failed (crash, hang, processor time, cancel, an error it reports)
// the next job gets a fresh one; each job has its own processor time;
// identical pages are recognised once.

#include "bench/process_memory.h"
#include "extract/reply.h"
#include "sys/helper_process.h"
#include "tests/extract/artwork_files.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillora::extract::test {
namespace {

using namespace std::chrono_literals;
using bench::processorSeconds;
using testsupport::CountedHelper;
using testsupport::TempDir;
using testsupport::writeFile;

// A PDF of `pages` outlined pages, each with its own line, so that no page is
// a repeat of another.
void outlinedPages(const std::string& path, int pages) {
    std::vector<std::vector<PdfLine>> all;
    for (int i = 1; i <= pages; ++i)
        all.push_back({{"本品含有烟酰胺，第 " + std::to_string(i) + " 页", true},
                       {"美白肌肤，淡化色斑", true}});
    writePdf(path, all);
}

class Serving : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string textPdf() const {
        const std::string path = file("text.pdf");
        writePdf(path, {{{"产品名称：美白霜"}}});
        return path;
    }

    TempDir dir_;
    CountedHelper helper_{dir_, quillora::testing::helpers::extract};
};

// Files and pasted pictures, from the calling thread and from worker threads
// that have ended by the next job (as the window's are), all go to one helper.
// One that was ended while idle is replaced.
TEST_F(Serving, JobsShareOneHelper) {
    const IsolatedExtractor extractor(helper_.path());
    const std::string pdf = textPdf();
    writeFile(file("picture.png"), pngBytes("美白 烟酰胺"));
    EXPECT_EQ(extractor.extractFile(pdf).text(), "产品名称：美白霜");
    std::thread([&] {
        EXPECT_NE(extractor.extractFile(file("picture.png")).text().find("美白"),
                  std::string::npos);
    }).join();
    std::thread([&] {
        EXPECT_NE(extractor.extractImageBytes(pngBytes("淡化 色斑")).text().find("淡化"),
                  std::string::npos);
    }).join();
    EXPECT_EQ(extractor.extractFile(pdf).text(), "产品名称：美白霜");
    ASSERT_EQ(helper_.starts().size(), 1u);

    const int first = helper_.starts().front();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // Until it can be reaped (the extractor reaps it).
    for (siginfo_t info{};
         ::waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(extractor.extractFile(pdf).text(), "产品名称：美白霜");
    const std::vector<int> starts = helper_.starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[1], first);
}

// A helper left without a job for its idle time ends by itself, giving its
// memory back, and the next job starts a fresh one; a job that comes just as
// the idle time runs out is served all the same (by a fresh helper when the
// kept one had already decided to end).
TEST_F(Serving, AnIdleHelperEndsAndTheNextJobStartsAFreshOne) {
    struct IdleVariable {
        IdleVariable() { ::setenv(detail::idleVariable, "1", 1); }
        ~IdleVariable() { ::unsetenv(detail::idleVariable); }
    } variable;
    const IsolatedExtractor extractor(helper_.path());
    const std::string pdf = textPdf();
    EXPECT_EQ(extractor.extractFile(pdf).text(), "产品名称：美白霜");
    ASSERT_EQ(helper_.starts().size(), 1u);
    const int first = helper_.starts().front();
    // Ended (a zombie until the extractor reaps it) within a few seconds.
    const auto ended = [](int pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("State:"))
                return line.find('Z') != std::string::npos;
        return true;
    };
    for (int i = 0; i < 500 && !ended(first); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended(first));
    EXPECT_EQ(extractor.extractFile(pdf).text(), "产品名称：美白霜");
    EXPECT_EQ(helper_.starts().size(), 2u);

    for (const auto wait : {990ms, 1000ms, 1010ms, 1020ms}) {
        std::this_thread::sleep_for(wait);
        EXPECT_EQ(extractor.extractFile(pdf).text(), "产品名称：美白霜") << wait.count();
    }
}

// The helper, busy reading a page, ends by itself when the program that
// started it dies (not of a broken pipe once it has read the page).
TEST_F(Serving, HelperDiesWithTheProgram) {
    const std::string slow = file("slow.pdf");
    outlinedPages(slow, 3);
    const std::string reading = file("reading");
    // Orphans come to us instead of to init, so that we can see how it ended.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        try {
            const IsolatedExtractor extractor(helper_.path());
            ExtractOptions options;
            options.progress = [&](const Progress&) { writeFile(reading, ""); };
            extractor.extractFile(slow, options);
        } catch (...) {
        }
        ::_exit(0);
    }
    for (int i = 0; i < 3000 && ::access(reading.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(10ms);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_EQ(helper_.starts().size(), 1u);
    const pid_t helper = helper_.starts().front();
    int status = 0;
    pid_t reaped = 0;
    for (int i = 0; i < 200 && reaped == 0; ++i) {
        reaped = ::waitpid(helper, &status, WNOHANG);
        if (reaped == 0)
            std::this_thread::sleep_for(10ms);
    }
    if (reaped == 0) { // still running after 2 s: end it for the tests that follow
        ::kill(helper, SIGKILL);
        ::waitpid(helper, nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(reaped, helper) << "helper still running 2 s after its program died";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == sys::helperExit::parentGone) << status;
}

// A job that fails ends the helper with today's message, and the next job is
// served by a fresh one. The failures strike while the helper reads the first
// of three recognised pages.
TEST_F(Serving, AFailedJobGivesTheNextOneAFreshHelper) {
    const std::string slow = file("slow.pdf");
    outlinedPages(slow, 3);
    writeFile(file("damaged.pdf"),
              "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\ngarbage\n");
    const struct Case {
        const char* name;
        std::string file;
        std::function<void(int helper, std::atomic<bool>& cancel)> onFirstPage;
        ErrorCode code;
        const char* says;
    } cases[] = {
        // SIGABRT: AddressSanitizer turns a SIGSEGV into an exit code.
        {"crash", slow, [](int helper, auto&) { ::kill(helper, SIGABRT); }, ErrorCode::HelperFailed,
         "SIGABRT"},
        {"hang", slow, [](int helper, auto&) { ::kill(helper, SIGSTOP); }, ErrorCode::TimeLimit,
         "超时（超过"},
        {"processor time", slow, [](int helper, auto&) { ::kill(helper, SIGXCPU); },
         ErrorCode::TimeLimit, "处理器时间用尽"},
        {"cancel", slow, [](int, auto& cancel) { cancel = true; }, ErrorCode::Cancelled, "已取消"},
        {"reported error", file("damaged.pdf"), {}, ErrorCode::Damaged, "已损坏"},
    };
    const std::string pdf = textPdf();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const CountedHelper helper(dir, quillora::testing::helpers::extract);
        const IsolatedExtractor extractor(helper.path(), ExtractLimits{3s, 3s, 30s});
        EXPECT_EQ(extractor.extractFile(pdf).text(), "产品名称：美白霜");

        std::atomic<bool> cancel{false};
        ExtractOptions options;
        options.cancel = &cancel;
        options.progress = [&](const Progress& p) {
            if (p.page == 1 && c.onFirstPage)
                c.onFirstPage(helper.starts().back(), cancel);
        };
        const Error e = errorOf([&] { extractor.extractFile(c.file, options); });
        EXPECT_EQ(e.code(), c.code) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();

        EXPECT_EQ(extractor.extractFile(pdf).text(), "产品名称：美白霜");
        const std::vector<int> starts = helper.starts();
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_NE(starts[0], starts[1]);
    }
}

// A page of `lines` lines of text, numbered from `first`: no two pages alike.
std::string densePng(int first, int lines) {
    QImage image(1240, 120 + 70 * lines, QImage::Format_RGB32);
    image.setDotsPerMeterX(11811); // 300 dpi, as a scan
    image.setDotsPerMeterY(11811);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(fontFamily);
        font.setPixelSize(42);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < lines; ++i)
            painter.drawText(QPointF(60, 100 + 70 * i),
                             QString::number(first + i) +
                                 QStringLiteral(" 成分：水、甘油、丁二醇、烟酰胺、透明质酸钠"));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Each job may use the processor time it is given, however much the helper
// used for the jobs before it: jobs go on after the helper has used more than
// one job's allowance, and a job that uses more than its own is ended.
TEST_F(Serving, ProcessorTimeIsCountedPerJob) {
    // What a page of thirty lines costs on this machine (and under this build:
    // AddressSanitizer's allocator slows recognition down severalfold): the
    // first job, which loads the models (the line model's four graphs among
    // them), and one more page.
    double first = 0, page = 0;
    {
        const IsolatedExtractor probe(helper_.path(), ExtractLimits{});
        ASSERT_NE(probe.extractImageBytes(densePng(1, 30)).text().find("甘油"), std::string::npos);
        first = processorSeconds(helper_.starts().back());
        ASSERT_NE(probe.extractImageBytes(densePng(31, 30)).text().find("甘油"), std::string::npos);
        page = processorSeconds(helper_.starts().back()) - first;
    }
    // Each job's allowance is twice what the first job took; the wall-clock
    // limits are far beyond it, so that processor time is what ends a job.
    const int allowance = std::max(6, static_cast<int>(std::ceil(2 * first)));
    ExtractLimits limits;
    limits.processorTime = std::chrono::seconds(allowance);
    limits.base = std::chrono::minutes(20);
    limits.perPage = std::chrono::minutes(20);
    limits.overall = std::chrono::minutes(60);
    const IsolatedExtractor extractor(helper_.path(), limits);
    const std::size_t started = helper_.starts().size();
    // Past the allowance and a second and a half in all, a limit counted from
    // the helper's start, rounded up to whole seconds, would have ended it.
    const auto used = [&] { return processorSeconds(helper_.starts()[started]); };
    for (int i = 1; i <= 40 && (i == 1 || used() < allowance + 1.5); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(extractor.extractImageBytes(densePng(100 * i, 30)).text().find("甘油"),
                  std::string::npos);
    }
    EXPECT_GE(used(), allowance + 1.5) << "first job " << first << " s, a page " << page << " s";
    EXPECT_EQ(helper_.starts().size(), started + 1);

    // Pages of enough lines take several times the job's allowance.
    const int lines =
        std::clamp(static_cast<int>(30 * 3 * allowance / std::max(page, 0.05)), 300, 600);
    const Error e = errorOf([&] { extractor.extractImageBytes(densePng(5000, lines)); });
    EXPECT_EQ(e.code(), ErrorCode::TimeLimit) << e.what();
    EXPECT_NE(std::string(e.what()).find("处理器时间用尽"), std::string::npos) << e.what();
    EXPECT_NE(extractor.extractImageBytes(pngBytes("淡化 色斑")).text().find("淡化"),
              std::string::npos);
    EXPECT_EQ(helper_.starts().size(), started + 2);
}

// Pages whose pictures are identical are recognised once, in one file and
// across the files of a helper's life, and give the same text and lines; a
// page that differs is recognised for itself. A page recognised without its
// image is recognised again when the image is wanted.
TEST_F(Serving, IdenticalPagesAreRecognisedOnce) {
    // The helper, started with the first job, counts its recognitions in `log`.
    const std::string log = file("recognitions");
    struct LogVariable {
        explicit LogVariable(const std::string& log) {
            ::setenv("QUILLORA_EXTRACT_RECOGNITION_LOG", log.c_str(), 1);
        }
        ~LogVariable() { ::unsetenv("QUILLORA_EXTRACT_RECOGNITION_LOG"); }
    } variable(log);
    const IsolatedExtractor extractor(helper_.path());
    const auto recognitions = [&] {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    };

    const std::vector<PdfLine> label = labelPage(true);
    const std::vector<PdfLine> other = {{"使用方法：洁面后取适量", true}};
    writePdf(file("sheet.pdf"), {label, label, other, label});
    const Extraction e = extractor.extractFile(file("sheet.pdf"));
    ASSERT_EQ(e.pages.size(), 4u);
    EXPECT_EQ(recognitions(), 2);
    EXPECT_NE(e.pages[0].text.find("淡化色斑"), std::string::npos) << e.pages[0].text;
    EXPECT_NE(e.pages[2].text.find("使用方法"), std::string::npos) << e.pages[2].text;
    for (const std::size_t i : {1u, 3u}) {
        SCOPED_TRACE(i);
        const Page& page = e.pages[i];
        EXPECT_EQ(page.source, PageSource::Ocr);
        EXPECT_EQ(page.text, e.pages[0].text);
        EXPECT_EQ(page.meanConfidence, e.pages[0].meanConfidence);
        ASSERT_EQ(page.lines.size(), e.pages[0].lines.size());
        for (std::size_t l = 0; l < page.lines.size(); ++l) {
            EXPECT_EQ(page.lines[l].text, e.pages[0].lines[l].text);
            EXPECT_EQ(page.lines[l].box.y, e.pages[0].lines[l].box.y);
            EXPECT_EQ(page.lines[l].confidence, e.pages[0].lines[l].confidence);
            EXPECT_EQ(page.lines[l].alternatives, e.pages[0].lines[l].alternatives);
        }
    }

    writePdf(file("single.pdf"), {label});
    EXPECT_EQ(extractor.extractFile(file("single.pdf")).text(), e.pages[0].text);
    EXPECT_EQ(recognitions(), 2);
    ExtractOptions withImages;
    withImages.wantImages = true;
    for (const int expected : {3, 3}) {
        const Extraction again = extractor.extractFile(file("single.pdf"), withImages);
        EXPECT_EQ(recognitions(), expected);
        EXPECT_EQ(again.text(), e.pages[0].text);
        EXPECT_FALSE(again.pages[0].image.pixels.empty());
    }
    EXPECT_EQ(helper_.starts().size(), 1u);
}

} // namespace
} // namespace quillora::extract::test
