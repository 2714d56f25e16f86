// The word-list workbench on a list of 50,000 entries: opening it (two reads
// through the isolated reader, helper starts included), one keystroke in the
// window's filter box (filter, sort and repaint), the list check and saving
// (the refusal checks, the backup, the write and the read-back comparison).
// Run: quillora-bench-wordlist (the reader's helper beside it); bench/run
// --filter Wordlist includes it.

#include "bench/generator.h"
#include "list/database.h"
#include "list/settings.h"
#include "ui/wordlistwindow.h"
#include "wordlist/lint.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

using namespace quillora;

constexpr std::size_t entries = 50'000;
const std::string password = "b3nch";

const QTemporaryDir& folder() {
    static const QTemporaryDir dir;
    return dir;
}

// A list like a team's: generated words, a dozen categories, a reason for each
// word and a suggestion for every third.
const std::vector<list::Entry>& list() {
    static const std::vector<list::Entry> list = [] {
        std::vector<list::Entry> out;
        const auto words = bench::makeWords(entries);
        for (std::size_t i = 0; i < words.size(); ++i) {
            list::Entry e;
            e.bh = static_cast<std::int64_t>(i + 1);
            e.mc = QString::fromStdU16String(words[i]).toStdString();
            e.lb = "类别" + std::to_string(i % 12);
            e.sm =
                "“" + e.mc + "”属于第 " + std::to_string(i % 12) + " 类违禁用语，标签上不得使用。";
            if (i % 3 == 0)
                e.jy = "改用客观描述";
            out.push_back(std::move(e));
        }
        return out;
    }();
    return list;
}

list::Shape shape() {
    return list::Shape{};
}

const std::string& database() {
    static const std::string path = [] {
        const std::string p = folder().filePath(QStringLiteral("list.mdb")).toStdString();
        jet::writeDatabase(p, {list::listTableDef(list(), shape())}, password);
        return p;
    }();
    return path;
}

void WordlistOpen(benchmark::State& state) {
    const jet::IsolatedReader reader;
    for (auto _ : state) {
        const auto opened = list::openList(database(), password, reader);
        if (opened.entries.size() != entries)
            state.SkipWithError("the list read back has a different length");
    }
}

void WordlistFilterKeystroke(benchmark::State& state) {
    ::setenv(list::passwordEnvironmentVariable, password.c_str(), 1);
    ui::WordListWindow window(folder().path().toStdString() + "/", jet::IsolatedReader());
    window.resize(1100, 700);
    window.show();
    if (!window.openFile(QString::fromStdString(database())))
        state.SkipWithError("the list did not open");
    auto* filter = window.findChild<QLineEdit*>(QStringLiteral("filterEdit"));
    // Typing a word of the list and taking it back, a character at a time.
    const QString typed = QString::fromStdString(list()[entries / 2].mc);
    QStringList steps;
    for (qsizetype n = 1; n <= typed.size(); ++n)
        steps << typed.left(n);
    for (qsizetype n = typed.size() - 1; n >= 0; --n)
        steps << typed.left(n);
    qsizetype i = 0;
    for (auto _ : state) {
        filter->setText(steps.at(i++ % steps.size()));
        QCoreApplication::processEvents(); // the repaint
    }
    window.model().undoStack()->setClean();
}

void WordlistLint(benchmark::State& state) {
    for (auto _ : state) {
        const auto findings = wordlist::lint(list(), shape());
        benchmark::DoNotOptimize(findings.data());
    }
}

void WordlistSave(benchmark::State& state) {
    const jet::IsolatedReader reader;
    const std::string path = folder().filePath(QStringLiteral("saved.mdb")).toStdString();
    list::SaveRequest request;
    request.path = path;
    request.password = password;
    request.entries = &list();
    request.shape = shape();
    list::saveList(request, reader); // the file to save over, with its backup
    for (auto _ : state) {
        request.expectedSha256 = list::fileSha256(path);
        list::saveList(request, reader);
    }
}

} // namespace

BENCHMARK(WordlistOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WordlistFilterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WordlistLint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WordlistSave)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
