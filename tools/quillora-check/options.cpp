#include "tools/quillora-check/options.h"

#include "check/variants.h"
#include "jet/error.h"
#include "tools/common.h"
#include "tools/quillora-check/label_source.h"
#include "tools/quillora-check/report_option.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace quillora::tools {

namespace {

using sys::inQuotes;

// The arguments one at a time, an option's value taken with it.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

    bool more() const { return next_ < args_.size(); }
    const std::string& take() { return args_[next_++]; }

    // The value of the option `arg` just taken when it is `name`: "--name value"
    // or "--name=value"; std::nullopt for another option.
    std::optional<std::string> value(const std::string& arg, std::string_view name) {
        if (arg == name) {
            if (!more())
                throw UsageError("选项 " + std::string(name) + " 后面缺少参数。");
            return take();
        }
        if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
            return arg.substr(name.size() + 1);
        return std::nullopt;
    }

private:
    const std::vector<std::string>& args_;
    std::size_t next_ = 0;
};

Format formatNamed(const std::string& name) {
    if (name == "text")
        return Format::Text;
    if (name == "json")
        return Format::Json;
    if (name == "tsv")
        return Format::Tsv;
    throw UsageError("未知的输出格式" + inQuotes(name) + "（可用 text、json、tsv）。");
}

bool byPositionNamed(const std::string& name) {
    if (name == "list" || name == "position")
        return name == "position";
    throw UsageError("未知的排序" + inQuotes(name) + "（可用 list、position）。");
}

check::VariantKinds variantsNamed(const std::string& kinds) {
    try {
        return check::parseVariantKinds(kinds);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("选项 --variants 有误：") + e.what());
    }
}

// The most files -j lets be checked at once: far beyond any processor count,
// low enough that a typing error cannot ask for millions of threads.
constexpr unsigned mostJobs = 1024;

unsigned jobsNamed(const std::string& value) {
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || jobs < 1 ||
        jobs > mostJobs)
        throw UsageError("选项 -j 的参数" + inQuotes(value) + "有误：应为 1 到 " +
                         std::to_string(mostJobs) + " 之间的整数（同时检查的文件数）。");
    return jobs;
}

// One option `arg` (taken from `reader` with its value) into `o`.
void readOption(const std::string& arg, ArgumentReader& reader, Options& o) {
    refusePasswordArgument(arg);
    if (arg == "-h" || arg == "--help") {
        o.help = true;
    } else if (arg == passwordStdinOption) {
        o.passwordStdin = true;
    } else if (arg == "--extract") {
        o.extractOnly = true;
    } else if (auto f = reader.value(arg, "--format")) {
        o.format = formatNamed(*f);
    } else if (auto order = reader.value(arg, "--sort")) {
        o.byPosition = byPositionNamed(*order);
    } else if (auto e = reader.value(arg, "--encoding")) {
        if (!encodingKnown(*e))
            throw UsageError("不支持的编码" + inQuotes(*e) + "。");
        o.encoding = *e;
    } else if (auto d = reader.value(arg, "--db")) {
        o.database = *d;
    } else if (auto v = reader.value(arg, "--variants")) {
        o.variants = variantsNamed(*v);
    } else if (arg.starts_with("-j") && arg.size() > 2 && arg[2] != '=') {
        o.jobs = jobsNamed(arg.substr(2)); // -j4
    } else if (auto j = arg == "-j" ? reader.value(arg, "-j") : reader.value(arg, "--jobs")) {
        o.jobs = jobsNamed(*j);
    } else if (auto r = reader.value(arg, "--report")) {
        o.report = reportPath(*r);
    } else {
        // Only the name: what follows "=" might be a secret typed in the wrong place.
        throw UsageError("未知的选项 " + arg.substr(0, arg.find('=')) + "。");
    }
}

// Options that cannot go together, and files that cannot be read as asked.
void checkCombination(const Options& o) {
    if (o.extractOnly && o.format != Format::Text)
        throw UsageError("选项 --extract 只输出文字，不能与 --format json 或 tsv 同时使用。");
    if (o.extractOnly && o.report)
        throw UsageError("选项 --extract 不检查文件，不能与 --report 同时使用。");
    if (o.files.empty())
        throw UsageError("缺少要检查的文件。");
    const auto stdinCount = std::count(o.files.begin(), o.files.end(), "-");
    if (o.passwordStdin && stdinCount > 0)
        throw UsageError("使用 --password-stdin 时标准输入用于密码，文件不能是“-”。");
    if (o.passwordStdin)
        for (const std::string& file : o.files)
            if (isStandardInput(file))
                throw UsageError("使用 --password-stdin 时标准输入用于密码，文件" + inQuotes(file) +
                                 "也是标准输入，不能检查。");
    if (stdinCount > 1)
        throw UsageError("标准输入只能读取一次，“-”最多给一次。");
    if (o.report)
        refuseInputAsRecord(*o.report, o.files);
}

} // namespace

Options parseOptions(const std::vector<std::string>& args) {
    Options o;
    ArgumentReader reader(args);
    bool optionsEnded = false;
    while (reader.more()) {
        const std::string& arg = reader.take();
        if (optionsEnded || arg == "-" || !arg.starts_with('-'))
            o.files.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else
            readOption(arg, reader, o);
    }
    if (!o.help)
        checkCombination(o);
    return o;
}

} // namespace quillora::tools
