// The check's stages and the whole check run, on generated label texts and word
// lists (see generator.h), with the literal word-by-word loop over the editor as
// the baseline. Run through bench/run, which also prints the table of medians.
//
// Arguments of the benchmarks: text size in UTF-16 bytes, list length.

#include "bench/material.h"
#include "bench/naive.h"
#include "bench/window.h"
#include "check/matcher.h"
#include "check/variants.h"
#include "list/store.h"
#include "ui/fonts.h"

#include <QApplication>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace quillora;
using namespace quillora::bench;

std::size_t arg(const benchmark::State& state, int i) {
    return static_cast<std::size_t>(state.range(i));
}

// Reading the list as every click after the first does while the database is
// unchanged: the file copied and its SHA-256 compared, the list parsed before
// handed out again (list::WordStore).
void ReadWords(benchmark::State& state) {
    const std::size_t count = arg(state, 0);
    const list::WordStore store = storeFor(database(count), databasePassword);
    store.load();
    for (auto _ : state) {
        std::vector<list::Word> list = store.load();
        benchmark::DoNotOptimize(list.data());
        if (list.size() != count)
            state.SkipWithError("the database returned a different number of words");
    }
    if (store.parses() != 1)
        state.SkipWithError("the unchanged database was parsed again");
    state.counters["words"] = static_cast<double>(count);
}

// Reading a list not read before (the first click, or a changed database): the
// copy parsed by the isolated reader, the helper's start included.
void ReadWordsParsed(benchmark::State& state) {
    const std::size_t count = arg(state, 0);
    for (auto _ : state) {
        const list::WordStore store = storeFor(database(count), databasePassword);
        std::vector<list::Word> list = store.load();
        benchmark::DoNotOptimize(list.data());
        if (list.size() != count)
            state.SkipWithError("the database returned a different number of words");
    }
    state.counters["words"] = static_cast<double>(count);
}

void BuildMatcher(benchmark::State& state) {
    const auto& list = words(arg(state, 0));
    for (auto _ : state) {
        check::Matcher matcher(list);
        benchmark::DoNotOptimize(&matcher);
    }
}

void Scan(benchmark::State& state) {
    const std::size_t bytes = arg(state, 0), count = arg(state, 1);
    const check::Matcher matcher(words(count));
    const std::u16string& text = documentText(bytes, count);
    std::int64_t hits = 0;
    for (auto _ : state) {
        const check::MatchResult result = matcher.scan(text);
        hits = result.hitCount();
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size() * 2));
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["chars_per_hit"] =
        hits ? static_cast<double>(text.size()) / static_cast<double>(hits) : 0.0;
}

// Building the folded list of variants (every kind): the folding of the words
// and the automaton over them, once per read of a changed list.
void BuildVariantFinder(benchmark::State& state) {
    const auto& list = words(arg(state, 0));
    for (auto _ : state) {
        check::VariantFinder finder(list, check::VariantKinds::all());
        benchmark::DoNotOptimize(&finder);
    }
}

// Folding a text into its projection (every kind).
void FoldText(benchmark::State& state) {
    const std::size_t bytes = arg(state, 0), count = arg(state, 1);
    const std::u16string& text = documentText(bytes, count);
    for (auto _ : state) {
        const check::FoldedText folded = check::foldText(text, check::VariantKinds::all());
        benchmark::DoNotOptimize(folded.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size() * 2));
}

// The check's matching with variants off (the exact scan) and on (the exact
// scan, the folding of the text, the scan of the projection and the variants'
// verification), the matcher and the folded list already built.
void ScanWithVariants(benchmark::State& state) {
    const std::size_t bytes = arg(state, 0), count = arg(state, 1);
    const bool variantsOn = state.range(2) != 0;
    const check::Matcher matcher(words(count));
    const check::VariantFinder finder(words(count), check::VariantKinds::all());
    const std::u16string& text = documentText(bytes, count);
    std::size_t variants = 0;
    for (auto _ : state) {
        const check::MatchResult result = matcher.scan(text);
        benchmark::DoNotOptimize(result.hitCount());
        if (variantsOn)
            variants = finder.find(text).size();
    }
    state.counters["variants"] = static_cast<double>(variants);
}

// Colouring the covered ranges in the shown editor, the layout it triggers
// included. Each iteration starts from the uncoloured text (set anew, not timed:
// a check's colouring cannot be undone).
void Colour(benchmark::State& state) {
    const std::size_t bytes = arg(state, 0), count = arg(state, 1);
    Window window(storeFor(database(count), databasePassword));
    const std::u16string& label = text(bytes, count);
    window.setText(label);
    ui::RichEdit& editor = window.editor();
    const check::MatchResult result = check::Matcher(words(count)).scan(editor.documentText());
    for (auto _ : state) {
        editor.colourRanges(result.coveredRanges(), QColor(255, 0, 0));
        window.settle();
        state.PauseTiming();
        window.setText(label);
        window.settle();
        state.ResumeTiming();
    }
    state.counters["ranges"] = static_cast<double>(result.coveredRanges().size());
    // Whether the editor laid the text out with glyph shaping (generated label
    // text needs none).
    state.counters["shaping"] = editor.shaping() ? 1 : 0;
}

// The whole check run: the click (database read, matcher kept from the warm-up
// click, scan, colouring, selection, box answered by the recorder, result line)
// and what it leaves for the event loop (layout, repaint); with `variants`, the
// window also looks for variants of every kind and underlines them, as the
// program does by default.
void checkRun(benchmark::State& state, bool variants) {
    const std::size_t bytes = arg(state, 0), count = arg(state, 1);
    Window window(storeFor(database(count), databasePassword));
    const std::u16string& label = text(bytes, count);
    window.setText(label);
    ui::TForm1& form = window.form();
    if (variants)
        form.setVariantSource([] { return check::VariantKinds::all(); });
    form.Button1Click(); // builds the matcher and the folded list, warms caches
    window.settle();
    if (!window.dialogs().errors.empty()) {
        state.SkipWithError(window.dialogs().errors.front().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        window.setText(label);
        window.settle();
        state.ResumeTiming();
        form.Button1Click();
        window.settle();
    }
    state.counters["label_hits"] = window.resultLine().text().split(' ').value(1).toDouble();
    if (variants)
        state.counters["variants"] = static_cast<double>(window.editor().extraSelections().size());
}

void CheckRun(benchmark::State& state) {
    checkRun(state, false);
}

void CheckRunWithVariants(benchmark::State& state) {
    checkRun(state, true);
}

// The first click after start: as CheckRun, with the matcher built from scratch.
void CheckRunFirstClick(benchmark::State& state) {
    const std::size_t bytes = arg(state, 0), count = arg(state, 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>(storeFor(database(count), databasePassword));
        window->setText(text(bytes, count));
        state.ResumeTiming();
        window->form().Button1Click();
        window->settle();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

// The literal loop over the editor, the list already in memory (the database
// read is left out, which only flatters the baseline). When the whole list
// would take longer than a minute, the loop stops after the word during which
// the minute ran out and the time is extrapolated linearly to the whole list:
// each word costs one search of the document plus its hits, and the planted
// hits are spread uniformly over the list. The counter `measured_fraction`
// says which part of the list was really run.
void Naive(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::size_t bytes = arg(state, 0), count = arg(state, 1);
    const std::vector<QString> list = toQStrings(words(count));
    NaiveResult last;
    for (auto _ : state) {
        // A fresh window each time: pasting into a used one would paste red.
        Window window(storeFor(database(count), databasePassword));
        window.setText(text(bytes, count));
        const auto start = Clock::now();
        last = naiveCheck(window.editor(), list, std::chrono::seconds(60));
        window.settle();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds * static_cast<double>(list.size()) /
                               static_cast<double>(last.wordsDone));
    }
    state.counters["measured_fraction"] =
        static_cast<double>(last.wordsDone) / static_cast<double>(list.size());
    state.counters["hits_measured"] = static_cast<double>(last.hits);
}

constexpr std::int64_t KB = 1024, MB = 1024 * 1024;

// The text and list sizes the whole-run figures are quoted for.
const std::vector<std::vector<std::int64_t>> runSizes = {
    {4 * KB, 1'000}, {64 * KB, 10'000}, {1 * MB, 50'000}, {16 * MB, 50'000}};

void registerAll() {
    for (std::size_t count : listSizes) {
        using Read = void (*)(benchmark::State&);
        const std::pair<const char*, Read> reads[] = {{"ReadWords", ReadWords},
                                                      {"ReadWordsParsed", ReadWordsParsed}};
        for (const auto& [name, read] : reads)
            benchmark::RegisterBenchmark(name, read)
                ->Arg(static_cast<std::int64_t>(count))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    for (std::size_t count : listSizes)
        benchmark::RegisterBenchmark("BuildMatcher", BuildMatcher)
            ->Arg(static_cast<std::int64_t>(count))
            ->Unit(benchmark::kMillisecond);
    for (std::size_t count : listSizes)
        benchmark::RegisterBenchmark("BuildVariantFinder", BuildVariantFinder)
            ->Arg(static_cast<std::int64_t>(count))
            ->Unit(benchmark::kMillisecond);
    for (const auto& s : {std::vector<std::int64_t>{4 * KB, 1'000}, {1 * MB, 50'000}})
        benchmark::RegisterBenchmark("FoldText", FoldText)->Args(s)->Unit(benchmark::kMillisecond);
    for (const auto& s : {std::vector<std::int64_t>{4 * KB, 1'000}, {1 * MB, 50'000}})
        for (std::int64_t on : {0, 1})
            benchmark::RegisterBenchmark("ScanWithVariants", ScanWithVariants)
                ->Args({s[0], s[1], on})
                ->Unit(benchmark::kMillisecond);
    for (std::size_t count : listSizes)
        for (std::size_t bytes : textSizes)
            benchmark::RegisterBenchmark("Scan", Scan)
                ->Args({static_cast<std::int64_t>(bytes), static_cast<std::int64_t>(count)})
                ->Unit(benchmark::kMillisecond);
    for (const auto& s : runSizes) {
        const bool big = s[0] >= MB;
        auto* colour = benchmark::RegisterBenchmark("Colour", Colour)
                           ->Args(s)
                           ->Unit(benchmark::kMillisecond)
                           ->UseRealTime();
        auto* run = benchmark::RegisterBenchmark("CheckRun", CheckRun)
                        ->Args(s)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime();
        // At 1 MB, 20 runs: the first few after the warm-up click still pay for
        // first uses (the findings window's first filling, the database file
        // read again while it is new), which 5 runs left as a third of the mean.
        if (big) {
            colour->Iterations(s[0] >= 16 * MB ? 1 : 5);
            run->Iterations(s[0] >= 16 * MB ? 1 : 20);
        }
        if (s[0] < 16 * MB) {
            auto* withVariants =
                benchmark::RegisterBenchmark("CheckRunWithVariants", CheckRunWithVariants)
                    ->Args(s)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            if (big)
                withVariants->Iterations(20);
        }
        if (s[0] < 16 * MB)
            benchmark::RegisterBenchmark("CheckRunFirstClick", CheckRunFirstClick)
                ->Args(s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(big ? 1 : 10);
        benchmark::RegisterBenchmark("Naive", Naive)
            ->Args(s)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(s[0] >= MB ? 1 : 3);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The editor's fonts as the program sets them up at start.
    quillora::ui::installFontSubstitutes();
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
