// quillora-bench-record FORMAT MATERIAL [--limit SECONDS] [--out FILE]: the
// time and peak memory of making one review record, in a process of its own.
//
//   FORMAT    pdf or html
//   MATERIAL  hits=N     a generated label cut after its N-th hit (about 215
//                        characters a hit), checked against data/words.tsv
//             bytes=B    a generated label of B bytes of UTF-8, likewise
//   --limit   stop after SECONDS (default 600) and print what was reached
//   --out     also write the record there, to look at it
//
// Prints one line of key=value pairs, sizes in KiB:
//   hits, chars   the label's hits and UTF-16 code units
//   seconds       wall time of toPdf or toHtml (the record's bytes, not the save)
//   cpu           processor time of the same, user and system (on a busy
//                 machine nearer to what an idle one takes than the wall time)
//   pages         pages of the PDF (0 for HTML)
//   output        size of the record in bytes
//   render_peak   peak resident during the rendering, after resetting the peak
//                 mark (0 when the kernel cannot reset it)
//   peak          peak resident of the whole process (getrusage ru_maxrss)
//   stopped       1 when --limit ran out (seconds is then the limit)

#include "bench/artwork.h"
#include "bench/generator.h"
#include "bench/process_memory.h"
#include "check/checkrun.h"
#include "report/record.h"
#include "report/render.h"

#include <QFile>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace quillora;

namespace {

struct Material {
    std::u16string text; // as the editor holds it (U+2029 between lines)
    check::MatchResult result;
};

std::vector<std::u16string> texts(const std::vector<list::Word>& words) {
    std::vector<std::u16string> out;
    for (const list::Word& w : words)
        out.push_back(w.text);
    return out;
}

// A generated label cut after its `n`-th hit: the text up to the start of a
// later hit, the first cut that keeps at least n hits whole.
Material withHits(const std::vector<list::Word>& words, std::size_t n, check::CheckEngine& engine) {
    const std::u16string text =
        bench::editorForm(bench::makeText((n + 20) * bench::plantSpacing * 4, texts(words)));
    std::vector<check::Hit> hits = engine.check(words, text).hits();
    std::sort(hits.begin(), hits.end(),
              [](const check::Hit& a, const check::Hit& b) { return a.start < b.start; });
    for (std::size_t k = n; k < hits.size(); ++k) {
        std::u16string cut = text.substr(0, hits[k].start);
        check::MatchResult result = engine.check(words, cut);
        if (result.hits().size() >= n)
            return {std::move(cut), std::move(result)};
    }
    std::cerr << "the generated text has too few hits\n";
    std::exit(2);
}

// A generated label of `bytes` bytes of UTF-8 (cut there).
Material ofSize(const std::vector<list::Word>& words, std::size_t bytes,
                check::CheckEngine& engine) {
    std::u16string text = bench::editorForm(bench::makeText(bytes * 2, texts(words)));
    std::size_t utf8 = 0;
    std::size_t i = 0;
    for (; i < text.size() && utf8 < bytes; ++i) {
        const char16_t c = text[i];
        // A high surrogate counts the four bytes of its pair, the low one none.
        utf8 += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0xD800 || c >= 0xE000 ? 3 : c < 0xDC00 ? 4 : 0;
    }
    text.resize(i);
    check::MatchResult result = engine.check(words, text);
    return {std::move(text), std::move(result)};
}

report::Record recordOf(const std::vector<list::Word>& words, Material material) {
    report::DatabaseFacts facts;
    facts.fileName = QStringLiteral("words.mdb");
    facts.modified = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    facts.wordCount = words.size();
    facts.shortSha256 = QStringLiteral("0123456789abcdef");
    facts.known = true;
    report::Record r = report::makeRecord(QDateTime(QDate(2026, 12, 1), QTime(9, 8, 7)), facts);
    r.sections.push_back(report::makeSection(QStringLiteral("label.txt"), false,
                                             std::move(material.text), words, material.result));
    return r;
}

double cpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int usage() {
    std::cerr << "usage: quillora-bench-record pdf|html hits=N|bytes=B [--limit SECONDS] "
                 "[--out FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 || (args[1] != "pdf" && args[1] != "html"))
        return usage();
    const bool pdf = args[1] == "pdf";
    const QString material = args[2];
    double limit = 600;
    QString out;
    for (qsizetype i = 3; i + 1 < args.size(); i += 2) {
        if (args[i] == "--limit")
            limit = args[i + 1].toDouble();
        else if (args[i] == "--out")
            out = args[i + 1];
        else
            return usage();
    }

    const std::vector<list::Word> words = bench::artwork::readWordTable(QUILLORA_WORDS_TSV);
    check::CheckEngine engine;
    Material m;
    if (material.startsWith("hits="))
        m = withHits(words, material.mid(5).toULongLong(), engine);
    else if (material.startsWith("bytes="))
        m = ofSize(words, material.mid(6).toULongLong(), engine);
    else
        return usage();
    const std::size_t hits = m.result.hits().size();
    const std::size_t chars = m.text.size();
    const report::Record record = recordOf(words, std::move(m));
    const QString head = QStringLiteral("format=%1 material=%2 hits=%3 chars=%4 ")
                             .arg(args[1], material)
                             .arg(hits)
                             .arg(chars);

    // A record that takes too long is stopped, with what it had reached.
    const bool reset = bench::resetPeak();
    const double cpuStart = cpuSeconds();
    std::thread([=] {
        std::this_thread::sleep_for(std::chrono::duration<double>(limit));
        std::printf("%sseconds=%g cpu=%.3f pages=0 output=0 render_peak=%ld peak=%ld stopped=1\n",
                    head.toUtf8().constData(), limit, cpuSeconds() - cpuStart,
                    reset ? bench::statusKiB("VmHWM") : 0, bench::maxRssKiB());
        std::fflush(stdout);
        ::_exit(3);
    }).detach();

    const auto start = std::chrono::steady_clock::now();
    const QByteArray bytes = pdf ? report::toPdf(record) : report::toHtml(record);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    const long renderPeak = reset ? bench::statusKiB("VmHWM") : 0;
    const long pages = pdf ? bytes.count("/Type /Page\n") : 0;
    std::printf(
        "%sseconds=%.3f cpu=%.3f pages=%ld output=%lld render_peak=%ld peak=%ld stopped=0\n",
        head.toUtf8().constData(), seconds, cpu, pages, static_cast<long long>(bytes.size()),
        renderPeak, bench::maxRssKiB());
    if (!out.isEmpty()) {
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    return 0;
}
