// quillora-bench-artwork: renders generated labels in every condition, reads
// them back through quillora-extract and prints the Markdown table of character
// accuracy, prohibited-word recall and precision, disputed readings, boxes
// reported unread, planted lines dropped silently, and seconds per page, with
// the load average before and after (and oneDNN's DNNL_MAX_CPU_ISA when set:
// the helper is given it).
//
//   quillora-bench-artwork [--labels N] [--seed S] [--only NAME,...] [--words FILE]
//                          [--helper PATH] [--keep DIR] [--out FILE] [--quiet]
//   quillora-bench-artwork --batch DIR [--seed S]
//
// --batch writes the files bench/run --batch times quillora-check on instead:
// ten label pictures, a PDF of the ten (one a page) and a PDF of the first one
// on 300 pages (see writeBatchFiles). --helper reads with another build's
// quillora-extract (another version of the recognition, to compare; its
// replies must have this build's form).

#include "bench/artwork.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

using namespace quillora::bench::artwork;

namespace {

// The 1, 5 and 15 minute load averages, as /proc/loadavg has them.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void usage() {
    std::cerr << "用法：quillora-bench-artwork [--labels N] [--seed S] [--only 条件,...] "
                 "[--words 词表.tsv] [--helper quillora-extract] [--keep 文件夹] [--out 文件.md] "
                 "[--quiet]\n"
                 "      quillora-bench-artwork --batch 文件夹 [--seed S]\n条件：";
    for (const ConditionInfo& c : conditions())
        std::cerr << " " << c.name;
    std::cerr << "\n";
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    RunOptions options;
    std::string wordsPath = QUILLORA_WORDS_TSV;
    std::string keep, outPath, batch;
    bool quiet = false;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                usage();
                std::exit(2);
            }
            return args[++i].toStdString();
        };
        if (a == "--labels") {
            options.labels = std::stoul(value());
        } else if (a == "--seed") {
            options.seed = std::stoull(value());
        } else if (a == "--only") {
            for (const QString& name : QString::fromStdString(value()).split(',')) {
                bool known = false;
                for (const ConditionInfo& c : conditions())
                    if (name == QString::fromUtf8(c.name)) {
                        options.only.push_back(c.condition);
                        known = true;
                    }
                if (!known) {
                    std::cerr << "未知的条件“" << name.toStdString() << "”。\n";
                    usage();
                    return 2;
                }
            }
        } else if (a == "--words") {
            wordsPath = value();
        } else if (a == "--helper") {
            options.extractHelper = value();
        } else if (a == "--keep") {
            keep = value();
        } else if (a == "--out") {
            outPath = value();
        } else if (a == "--batch") {
            batch = value();
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    try {
        const auto words = readWordTable(wordsPath);
        if (!batch.empty()) {
            writeBatchFiles(words, batch, options.seed, 10, 300);
            return 0;
        }
        const std::string loadBefore = loadAverage();
        QTemporaryDir temporary;
        options.workDir = keep.empty() ? temporary.path().toStdString() : keep;
        const auto results = run(options, words, [&](const std::string& line) {
            if (!quiet)
                std::cerr << line << "\n";
        });
        std::string fonts;
        for (const QString& f : installedFonts())
            fonts += (fonts.empty() ? "" : ", ") + f.toStdString();
        const char* isa = std::getenv("DNNL_MAX_CPU_ISA");
        const std::string table =
            markdown(results) + "\n" + std::to_string(options.labels) +
            " labels per condition, seed " + std::to_string(options.seed) + ", fonts: " + fonts +
            "; load average " + loadBefore + " before, " + loadAverage() + " after" +
            (isa ? std::string("; DNNL_MAX_CPU_ISA=") + isa : std::string()) +
            (options.extractHelper.empty() ? std::string() : "; helper " + options.extractHelper) +
            ".\n";
        std::cout << table;
        if (!outPath.empty())
            std::ofstream(outPath) << table;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
