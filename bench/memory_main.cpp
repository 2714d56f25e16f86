// quillora-bench-memory BYTES WORDS: the resident memory of one check run on a
// generated text of BYTES UTF-16 bytes and a list of WORDS words, in a process
// of its own. Prints one line of key=value pairs, sizes in KiB:
//   before_text  resident before the text is made and put into the editor
//   after_text   resident once the editor holds the text, laid out
//   setup_peak   peak resident up to then (making the text, pasting, layout)
//   run_peak     peak resident during the click and what it leaves pending,
//                measured after resetting the peak mark (0 when the kernel
//                cannot reset it; run_peak_total then bounds it)
//   run_peak_total  peak resident of the whole process (getrusage ru_maxrss)
//   text_bytes   BYTES

#include "bench/material.h"
#include "bench/process_memory.h"
#include "bench/window.h"
#include "ui/fonts.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The editor's fonts as the program sets them up at start.
    quillora::ui::installFontSubstitutes();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BYTES WORDS\n", argv[0]);
        return 2;
    }
    const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);

    using namespace quillora::bench;
    const std::string& db = database(count);
    Window window(storeFor(db, databasePassword));
    const long beforeText = statusKiB("VmRSS");
    {
        // The text is made, pasted and then dropped: only the editor keeps it.
        const std::u16string t = makeText(bytes, words(count));
        window.setText(t);
    }
    const long afterText = statusKiB("VmRSS");
    const long setupPeak = statusKiB("VmHWM");

    const bool reset = resetPeak();
    window.form().Button1Click();
    window.settle();
    const long runPeak = reset ? statusKiB("VmHWM") : 0;
    const long total = maxRssKiB();
    if (!window.dialogs().errors.empty()) {
        std::fprintf(stderr, "error box: %s\n",
                     window.dialogs().errors.front().toLocal8Bit().constData());
        return 1;
    }
    std::printf("before_text=%ld after_text=%ld setup_peak=%ld run_peak=%ld run_peak_total=%ld "
                "text_bytes=%zu label=%s\n",
                beforeText, afterText, setupPeak, runPeak, total, bytes,
                window.resultLine().text().toUtf8().constData());
    return 0;
}
