#include "tools/quillora-check/check_tool.h"

#include "check/checkrun.h"
#include "check/disputed.h"
#include "check/variantsetting.h"
#include "extract/extraction.h"
#include "jet/error.h"
#include "jet/isolated.h"
#include "list/settings.h"
#include "list/store.h"
#include "sys/error.h"
#include "tools/common.h"
#include "tools/escape.h"
#include "tools/quillora-check/label_source.h"
#include "tools/quillora-check/options.h"
#include "tools/quillora-check/printers.h"
#include "tools/quillora-check/report_option.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace quillora::tools {

const std::string_view checkUsageText =
    "用法：quillora-check [选项] 文件...\n"
    "  用程序的违禁词库检查标签文本，结果与主窗口“点击查询”相同。\n"
    "  每个文件是一篇标签文本（至多 64 MiB）；“-”表示标准输入。\n"
    "  PDF 和图片（PNG、JPEG、BMP、TIFF、WebP、GIF；按内容判断，不看文件名）先取出文字再检查：\n"
    "  PDF 页面有文字层时用文字层，否则与图片一样用文字识别（OCR）取出文字。\n"
    "  文字由图像识别得到时，标准错误上会提醒：识别可能有误，请对照原稿核对。\n"
    "\n"
    "选项：\n"
    "  --format text|json|tsv  输出格式（默认 text）：\n"
    "      text  每个词一行“文件:行:列: 词（编号 bh，偏移 N）”，词库有类别、说明、\n"
    "            建议用语时接着写“【类别】说明 建议：建议用语”（只写有的）；每个文件\n"
    "            之后一行“文件: 系统共查出违禁词汇 N 个”，词库有类别时再按类别\n"
    "            每类一行“文件: 类别 名称：N 个”；疑似变体接在词之后，每个一行\n"
    "            “文件:行:列: 疑似变体 原文写法 → 词（编号 bh，偏移 N，变体种类）”，\n"
    "            原文中看不见的字符写成[换行]、[零宽空格]等，最后一行\n"
    "            “文件: 疑似变体 N 个（不计入违禁词汇数，请核对）”；\n"
    "      json  每个文件一行 JSON 对象（JSON Lines），字段见 README.md；\n"
    "      tsv   表头一行，之后每个词、每个疑似变体一行：file line column offset length\n"
    "            bh word category reason suggestion kind form kinds（kind 为 hit 或\n"
    "            variant；form、kinds 是疑似变体的原文写法和种类）。\n"
    "  --sort list|position    词的顺序：list（默认）按词库顺序、同一词按位置；\n"
    "                          position 按在文本中的位置（同一位置长词在前）。\n"
    "  --encoding 编码         按此编码（iconv 的名称，如 GB18030、GBK、UTF-16LE）读取所有文件；\n"
    "                          默认：有 BOM 按 BOM（UTF-8、UTF-16LE、UTF-16BE），\n"
    "                          否则在 UTF-8、GB18030、无 BOM 的 UTF-16LE/BE 中选最可能的读法；\n"
    "                          读法不能确定时在标准错误上提醒，请核对或用本选项指定。\n"
    "  --db 数据库文件         使用这个词库，而不是程序文件夹下的 system/check.mdb。\n"
    "  --password-stdin        从标准输入的第一行读取数据库密码；此时文件不能是“-”。\n"
    "  --extract               不检查，只输出每个文件的文字（PDF、图片取出的文字，\n"
    "                          文本文件解码后的文字），供查看或交给其他程序；\n"
    "                          多个文件时每篇之前一行“==> 文件 <==”。\n"
    "  --variants 种类         同时查找疑似变体（违禁词的其他写法，如“最 "
    "佳”“無副作用”“ＳＰＦ５０”），\n"
    "                          单独列出，不计入违禁词汇数：all（全部种类）、none（不查），\n"
    "                          或以逗号分隔的 space（空白）、invisible（不可见字符）、\n"
    "                          width（全角/半角）、case（大小写）、traditional（繁体）、\n"
    "                          radical（部首）、mark（标点间隔）、bidi（双向控制字符）；\n"
    "                          默认取程序文件夹下 quillora.ini 中 [check] 节的 Variants，没有时为 "
    "all。\n"
    "  --report 记录文件       另外把所有文件的审查记录写进一个文件，每个文件一节；\n"
    "                          按扩展名写成 PDF（.pdf）或 HTML（.html、.htm）。\n"
    "  -j N, --jobs N          同时检查 N 个文件（默认：处理器个数）；输出仍按文件的顺序，\n"
    "                          与 -j 1 逐字节相同。PDF 和图片交给至多 N 个取文字的辅助进程\n"
    "                          （内存不够时更少）。\n"
    "  -h, --help              显示本说明。\n"
    "\n"
    "数据库密码取自设置 DatabasePassword（环境变量 QUILLORA_DATABASE_PASSWORD，\n"
    "否则程序文件夹下 quillora.ini 的 [database] 节），或 "
    "--password-stdin；不接受命令行中的密码。\n"
    "\n"
    "位置：偏移是主窗口编辑框中的位置（UTF-16 码元，换行 CR LF、CR、LF 各算一个）；\n"
    "行、列从 1 开始，列按 Unicode 字符（码位）计。\n"
    "\n"
    "退出码：0 所有文件都没有违禁词，1 有文件含违禁词或疑似变体（编码不能确定的文件，\n"
    "        按另一种可能的读法查出违禁词也算），\n"
    "        2 出错（用法错误、文件无法读取或解码、取不出文字、词库无法读取）；\n"
    "        用 --extract 时 0 表示所有文件的文字都已输出。\n";

namespace {

using sys::inQuotes;

// The warning for a file whose encoding could not be told for certain: the
// encoding chosen and the readings nearly as likely, each with the count of
// prohibited words it gives (when the file was checked: `count` set), so that a
// misreading never passes unnoticed.
std::string uncertainReading(const std::string& shown, const EncodingChoice& encoding,
                             std::optional<std::int64_t> count,
                             const std::vector<AlternativeCount>& alternatives) {
    std::string s = "注意：" + shown + "的编码不能确定，已按 " + encoding.name + " 读取" +
                    (count ? "（系统共查出违禁词汇 " + std::to_string(*count) + " 个）" : "") +
                    "；也可能是 ";
    bool first = true;
    for (const AlternativeCount& other : alternatives) {
        s += std::string(first ? "" : "或 ") + other.encoding;
        if (count)
            s += "（按它读取查出 " + std::to_string(other.count) + " 个）";
        first = false;
    }
    return s + "。如果读错了，请用 --encoding 指定编码。";
}

// The note for text recognised from an image: OCR misses and misreads
// characters, so a file with few or no hits must not pass unnoticed.
std::string recognisedNote(const std::string& shown, const extract::Extraction& extraction) {
    std::string pages;
    if (extraction.sourceName() == "mixed") {
        for (std::size_t i = 0; i < extraction.pages.size(); ++i)
            if (extraction.pages[i].source != extract::PageSource::TextLayer)
                pages += (pages.empty() ? "第 " : "、") + std::to_string(i + 1);
        pages += " 页";
    }
    return "注意：" + shown + pages + "的文字是从图像识别（OCR）得到的（平均置信度 " +
           confidenceText(extraction.meanOcrConfidence()) +
           "），可能有漏识或误识的字，请对照原稿核对。";
}

// The warning for the parts of page `page` that look like text but gave none:
// what they hold was not checked.
std::string unreadWarning(const std::string& shown, std::size_t page,
                          const std::vector<extract::Box>& unread) {
    std::string where;
    for (const extract::Box& b : unread)
        where += (where.empty() ? "" : "、") + std::string("(") + std::to_string(b.x) + ", " +
                 std::to_string(b.y) + ", " + std::to_string(b.width) + "×" +
                 std::to_string(b.height) + ")";
    return "警告：" + shown + "第 " + std::to_string(page) + " 页有 " +
           std::to_string(unread.size()) + " 处看似文字却未能识别（" + where +
           "，像素），其中的文字没有检查，请对照原稿核对。";
}

// The parts of the label's artwork left unread: a file with any never passes
// as clean.
std::size_t unreadParts(const Label& label) {
    std::size_t n = 0;
    if (label.extraction)
        for (const extract::Page& page : label.extraction->pages)
            n += page.unread.size();
    return n;
}

std::string databasePath(const Options& o, const CheckToolContext& context) {
    return o.database ? *o.database : list::wordDatabasePath(context.programDir);
}

// The words, and the SHA-256 of the database bytes they were read from.
std::vector<list::Word> loadWords(const Options& o, std::istream& in,
                                  const CheckToolContext& context, jet::Digest& snapshot) {
    const list::WordStore store(databasePath(o, context),
                                passwordSource(o.passwordStdin, in, context.programDir),
                                jet::IsolatedReader(context.readerHelper, context.readerTimeout));
    return store.load(&snapshot);
}

// What checking one FILE argument gave: what it writes to each stream, and what
// the run's exit status and record take from it.
struct FileOutcome {
    std::string out;
    std::string err;
    bool errFirst = false; // a failure's message comes before its output
    bool hit = false;
    bool failed = false;
    // The record's section, when there is a record and the file was checked.
    struct Section {
        std::u16string text;
        check::MatchResult result;
        std::vector<check::Variant> variants;
        bool fromImage = false;
        std::vector<check::AllowedUse> allowed;
        std::size_t unread = 0; // parts of the artwork that gave no text
    };
    std::optional<Section> section;
};

// Checks (or with --extract prints) one file at a time into a FileOutcome. One
// per thread: the list's matcher, folded list and printer tables are shared
// read-only, the printer and its streams are this checker's own.
class FileChecker {
public:
    // `listError`: why the list could not be made ready, for every file to say.
    FileChecker(const Options& options, const check::ListCheck* list, std::exception_ptr listError,
                LabelSource& source, const Printer* printer)
        : options_(options), list_(list), listError_(std::move(listError)), source_(source),
          printer_(printer ? printer->besides(out_) : nullptr) {}

    FileOutcome run(const std::string& file) {
        FileOutcome outcome;
        out_.str({});
        err_.str({});
        if (const std::optional<std::string> failure = guarded(file, outcome)) {
            err_ << *failure << "\n";
            if (printer_)
                printer_->failed(file, *failure);
            outcome.failed = true;
            outcome.errFirst = true;
        }
        outcome.out = std::move(out_).str();
        outcome.err = std::move(err_).str();
        return outcome;
    }

private:
    // Reads and checks `file`; the message when that fails.
    std::optional<std::string> guarded(const std::string& file, FileOutcome& outcome) {
        const std::string shown = shownName(file);
        try {
            Label label = source_.read(file);
            notes(shown, label,
                  options_.extractOnly ? print(file, label) : check(file, label, outcome));
            return std::nullopt;
        } catch (const LabelError& e) {
            return e.what(); // names the file already
        } catch (...) {
            return "检查" + shown + "时出错：" + sys::userMessage(std::current_exception());
        }
    }

    // What the check of one file found: its hits (none counted with --extract,
    // which checks nothing) and those of its other likely readings.
    struct Counts {
        std::optional<std::int64_t> count;
        std::vector<AlternativeCount> alternatives;
    };

    // --extract: the text instead of a check.
    Counts print(const std::string& file, Label& label) {
        if (options_.files.size() > 1)
            out_ << "==> " << lineEscaped(file) << " <==\n";
        out_ << label.utf8;
        if (!label.utf8.empty() && label.utf8.back() != '\n')
            out_ << "\n";
        return {std::nullopt, counted(label)};
    }

    Counts check(const std::string& file, Label& label, FileOutcome& outcome) {
        if (listError_)
            std::rethrow_exception(listError_);
        std::u16string text = editorText(label.utf8);
        std::vector<check::AllowedUse> allowed;
        check::MatchResult result = list_->check(text, &allowed);
        std::vector<check::Variant> variants = list_->variants(text);
        // Words that another reading of recognised artwork holds: reported
        // whatever kinds are asked for, a misread word is never dropped.
        const bool fromImage = label.extraction && label.extraction->anyOcr();
        if (fromImage)
            check::addVariants(
                variants, check::disputedReadings(list_->matcher(), text,
                                                  check::disputedLinesOf(label.extraction->pages)));
        Counts counts{result.hitCount(), counted(label)};
        printer_->checked({file, label, text, result, variants, counts.alternatives, allowed});
        // A file that may have been misread counts as holding a prohibited
        // word when any likely reading of it does; a variant counts as well.
        const std::size_t unread = unreadParts(label);
        outcome.hit = result.hitCount() > 0 || !variants.empty() || unread > 0;
        for (const AlternativeCount& other : counts.alternatives)
            outcome.hit = outcome.hit || other.count > 0;
        if (options_.report)
            outcome.section =
                FileOutcome::Section{std::move(text), std::move(result),  std::move(variants),
                                     fromImage,       std::move(allowed), unread};
        return counts;
    }

    // The readings of a file nearly as likely as the one taken, and the other
    // plausible ones that hold prohibited words, with their hits (none counted
    // with --extract, which checks nothing). A reading with hits makes the file
    // uncertain however unlikely it was weighed: a misreading must never pass.
    std::vector<AlternativeCount> counted(Label& label) {
        std::vector<AlternativeCount> alternatives;
        if (!label.encoding)
            return alternatives;
        for (const OtherReading& other : label.encoding->others) {
            const std::int64_t count =
                options_.extractOnly ? 0 : list_->check(editorText(other.utf8)).hitCount();
            if (!other.close && count == 0)
                continue;
            alternatives.push_back({other.encoding, count});
            label.encoding->uncertain = true;
        }
        return alternatives;
    }

    // The encoding warning and the OCR note on the error stream.
    void notes(const std::string& shown, const Label& label, const Counts& counts) {
        if (label.encoding && label.encoding->uncertain)
            err_ << uncertainReading(shown, *label.encoding, counts.count, counts.alternatives)
                 << "\n";
        if (label.extraction && label.extraction->anyOcr())
            err_ << recognisedNote(shown, *label.extraction) << "\n";
        if (label.extraction)
            for (const std::string& note : label.extraction->notes)
                err_ << "注意：" << note << "\n";
        if (label.extraction)
            for (std::size_t i = 0; i < label.extraction->pages.size(); ++i)
                if (const auto& unread = label.extraction->pages[i].unread; !unread.empty())
                    err_ << unreadWarning(shown, i + 1, unread) << "\n";
    }

    const Options& options_;
    const check::ListCheck* list_; // none with --extract
    const std::exception_ptr listError_;
    LabelSource& source_;
    std::ostringstream out_;
    std::ostringstream err_;
    std::unique_ptr<Printer> printer_; // none with --extract
};

// How many helpers may extract text at once: one per job, no more than the
// memory they may each take fits into what the system has free, at least one.
unsigned extractorCount(unsigned jobs) {
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 1;
    const std::uint64_t free =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    const std::uint64_t fit = free / extract::ExtractLimits{}.memoryBytes;
    return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, jobs));
}

// One run over the FILE arguments: each label read, checked (or with
// --extract printed), its result printed and its notes given, in the order of
// the arguments; a file's failure is a message of its own and the others are
// still checked. With several jobs the files are checked by that many threads,
// and what each gives waits until the files before it are written, so the
// output is the same byte for byte as with one.
class CheckRun {
public:
    CheckRun(const Options& options, std::istream& in, std::ostream& out, std::ostream& err,
             const CheckToolContext& context, const std::vector<list::Word>& words,
             const jet::Digest& snapshot, check::VariantKinds variantKinds)
        : options_(options), out_(out), err_(err),
          jobs_(std::min<std::size_t>(options.jobs ? *options.jobs : defaultJobs(),
                                      std::max<std::size_t>(options.files.size(), 1))) {
        if (!options.extractOnly) {
            // A list the matcher cannot take fails each file, with the reason.
            try {
                list_.emplace(words, variantKinds);
            } catch (...) {
                listError_ = std::current_exception();
            }
            printer_ = Printer::make(options.format, options.byPosition, out, words);
        }
        // PDFs and images go to a pool of helpers, as many as the memory allows;
        // the checkers take turns at them.
        const unsigned extractors = jobs_ == 1 ? 1 : extractorCount(jobs_);
        for (unsigned i = 0; i < extractors; ++i)
            extractors_.push_back(
                std::make_unique<extract::IsolatedExtractor>(context.extractHelper));
        for (unsigned i = 0; i < jobs_; ++i) {
            sources_.push_back(std::make_unique<LabelSource>(
                in, *extractors_[i % extractors], options.encoding, context.pipeWriterWait));
            checkers_.push_back(std::make_unique<FileChecker>(
                options, list_ ? &*list_ : nullptr, listError_, *sources_.back(), printer_.get()));
        }
        if (options.report)
            record_.emplace(*options.report, databasePath(options, context), words, snapshot);
    }

    CheckExit run() {
        if (jobs_ == 1) {
            for (const std::string& file : options_.files)
                write(checkers_.front()->run(file), file);
        } else {
            runParallel();
        }
        return finish();
    }

private:
    static unsigned defaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

    // The files by jobs_ threads while this one writes what they give, in the
    // order of the arguments. Standard input is read by the first argument
    // naming it, so those arguments are checked first, in their order, as one
    // job would check them.
    void runParallel() {
        const std::vector<std::string>& files = options_.files;
        const std::size_t count = files.size();
        std::vector<std::optional<FileOutcome>> done(count);
        std::vector<char> taken(count, 0);
        for (std::size_t i = 0; i < count; ++i)
            if (isStandardInput(files[i])) {
                done[i] = checkers_.front()->run(files[i]);
                taken[i] = 1;
            }
        // At most this many files are checked ahead of the one written next, so
        // that what waits to be written stays small.
        const std::size_t ahead = std::size_t{4} * jobs_;
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t next = 0;    // the first file no thread has taken yet
        std::size_t written = 0; // the files written so far
        auto work = [&](FileChecker& checker) {
            std::unique_lock lock(mutex);
            for (;;) {
                while (next < count && taken[next])
                    ++next;
                if (next == count)
                    return;
                if (next >= written + ahead) {
                    changed.wait(lock);
                    continue;
                }
                const std::size_t i = next++;
                taken[i] = 1;
                lock.unlock();
                FileOutcome outcome = checkedOrFailed(checker, files[i]);
                lock.lock();
                done[i] = std::move(outcome);
                changed.notify_all();
            }
        };
        std::vector<std::jthread> threads;
        threads.reserve(checkers_.size());
        for (const std::unique_ptr<FileChecker>& checker : checkers_)
            threads.emplace_back(work, std::ref(*checker));
        std::unique_lock lock(mutex);
        while (written < count) {
            changed.wait(lock, [&] { return done[written].has_value(); });
            FileOutcome outcome = std::move(*done[written]);
            done[written].reset();
            const std::string& file = files[written++];
            changed.notify_all();
            lock.unlock();
            write(std::move(outcome), file);
            lock.lock();
        }
    }

    // FileChecker::run, which fails on its own only when memory runs out.
    static FileOutcome checkedOrFailed(FileChecker& checker, const std::string& file) {
        try {
            return checker.run(file);
        } catch (...) {
            FileOutcome outcome;
            outcome.err = "检查" + shownName(file) + "时出错：" +
                          sys::userMessage(std::current_exception()) + "\n";
            outcome.failed = true;
            return outcome;
        }
    }

    // What one file gave, onto the streams and into the record and the status.
    void write(FileOutcome outcome, const std::string& file) {
        auto put = [](std::ostream& stream, const std::string& s) {
            if (!s.empty()) {
                stream << s;
                stream.flush();
            }
        };
        if (outcome.errFirst) {
            put(err_, outcome.err);
            put(out_, outcome.out);
        } else {
            put(out_, outcome.out);
            put(err_, outcome.err);
        }
        anyHit_ = anyHit_ || outcome.hit;
        anyError_ = anyError_ || outcome.failed;
        if (record_ && outcome.section) {
            FileOutcome::Section& s = *outcome.section;
            record_->add(file, std::move(s.text), s.result, std::move(s.variants), s.fromImage,
                         std::move(s.allowed), s.unread);
        }
    }

    CheckExit finish() {
        if (!out_.flush()) {
            err_ << "无法写出检查结果（输出已关闭或磁盘已满）。\n";
            return CheckExit::Error;
        }
        if (record_ && !record_->write(err_))
            return CheckExit::Error;
        if (anyError_)
            return CheckExit::Error;
        return anyHit_ ? CheckExit::Hits : CheckExit::Clean;
    }

    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    const unsigned jobs_;
    std::optional<check::ListCheck> list_;
    std::exception_ptr listError_;
    std::unique_ptr<Printer> printer_;
    std::vector<std::unique_ptr<extract::IsolatedExtractor>> extractors_;
    std::vector<std::unique_ptr<LabelSource>> sources_;
    std::vector<std::unique_ptr<FileChecker>> checkers_;
    std::optional<ReportCollector> record_;
    bool anyHit_ = false;
    bool anyError_ = false;
};

// The tool; runCheckTool turns what escapes from it into a message and status 2.
CheckExit runUnguarded(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                       std::ostream& err, const CheckToolContext& context) {
    Options options;
    try {
        options = parseOptions(args);
    } catch (const UsageError& e) {
        err << e.what() << "\n\n" << checkUsageText;
        return CheckExit::Error;
    }
    if (options.help) {
        out << checkUsageText;
        return CheckExit::Clean;
    }
    // The list is read once, before any file: when it cannot be read nothing is
    // checked. --extract checks nothing and needs no list. Any error on the way
    // is one complete sentence, without the password.
    // The kinds of variants: --variants, else the setting beside the program.
    std::vector<list::Word> words;
    jet::Digest snapshot{};
    check::VariantKinds variantKinds;
    if (!options.extractOnly && guardedRun(err, CheckExit::Error, [&] {
                                    variantKinds = options.variants
                                                       ? *options.variants
                                                       : check::variantSetting(context.programDir);
                                    words = loadWords(options, in, context, snapshot);
                                    return CheckExit::Clean;
                                }) != CheckExit::Clean)
        return CheckExit::Error;
    return CheckRun(options, in, out, err, context, words, snapshot, variantKinds).run();
}

} // namespace

CheckExit runCheckTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                       std::ostream& err, const CheckToolContext& context) {
    // Each file's own failures are caught where it is checked; this catches the
    // rest, so that the tool always ends with a message and a status.
    return guardedRun(err, CheckExit::Error,
                      [&] { return runUnguarded(args, in, out, err, context); });
}

} // namespace quillora::tools
