#include "list/settings.h"
#include "sys/error.h"
#include "tools/words/commands.h"

#include <istream>
#include <ostream>

namespace quillora::tools::words {

namespace {

// A password on standard input is one short line; more than this is not one.
constexpr std::size_t passwordInputLimit = 4096;

// Standard input up to its end, at most passwordInputLimit + 1 bytes; one line
// ending at the end belongs to the input, not the password.
std::optional<std::string> passwordInput(std::istream& in) {
    std::string password(passwordInputLimit + 1, '\0');
    in.read(password.data(), static_cast<std::streamsize>(password.size()));
    password.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return std::nullopt;
    if (password.size() <= passwordInputLimit) {
        if (password.ends_with('\n'))
            password.pop_back();
        if (password.ends_with('\r'))
            password.pop_back();
    }
    return password;
}

// Why `input` cannot be stored as the password; std::nullopt when it can.
std::optional<std::string> passwordInputProblem(const std::string& input) {
    if (input.size() > passwordInputLimit)
        return "标准输入太长，不是一个密码：";
    // An empty setting opens only databases without a password; from standard
    // input it is far more likely a mistake (an empty file, /dev/null).
    if (input.empty())
        return "标准输入中没有密码（密码不能是空的）。";
    return list::passwordProblem(input);
}

} // namespace

WordsExit setPassword(const Arguments& a, const Run& run) {
    if (!a.positional.empty())
        throw UsageError{"set-password 不接受参数：密码从标准输入读取。"};
    const std::string named =
        a.settings ? *a.settings : list::settingsFilePath(run.context.programDir);
    const auto password = passwordInput(run.in);
    if (!password) {
        run.err << "无法读取标准输入。\n";
        return WordsExit::Error;
    }
    if (const auto problem = passwordInputProblem(*password)) {
        run.err << *problem << "没有写入设置文件。\n";
        return WordsExit::Error;
    }
    // Through a symbolic link to the file it names: the link stays a link.
    list::storePassword(writeTarget(named), *password);
    run.out << "已把密码写入设置文件" << sys::inQuotes(named) << "。\n";
    return WordsExit::Ok;
}

} // namespace quillora::tools::words
