/*
 * Prints one table of a database as tab-separated text. The table is read whole through the
 * isolated reader, sorted in memory when a column is named, and turned into one string before
 * anything reaches the output stream. An unknown sort column therefore ends the command with
 * standard output still empty.
 */
#include "jet/error.h"
#include "jet/isolated.h"
#include "jet/order.h"
#include "list/settings.h"
#include "sys/error.h"
#include "tools/escape.h"
#include "tools/words/commands.h"

#include <algorithm>
#include <ostream>

namespace quillora::tools::words {

namespace {

// Jet compares names without regard to ASCII case, and so does the reader.
bool sameName(std::string_view a, std::string_view b) {
    // Folds only A to Z, so the bytes of a name outside ASCII must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// The whole table `table` of the database `path`; a refused password explained.
jet::ResultSet readDumpedTable(const Arguments& a, const Run& run) {
    const std::string& path = a.positional[0];
    const jet::IsolatedReader reader(run.context.readerHelper);
    // The trailing call fetches the setting. It is kept whole, not just its value, because the
    // explained error below needs it.
    const list::PasswordSetting setting =
        passwordSource(a.passwordStdin, run.in, run.context.programDir)();
    jet::OpenOptions options;
    options.password = setting.value;
    try {
        return reader.readTable(path, a.positional[1], {}, options);
    } catch (const jet::Error& e) {
        // Other errors pass on unchanged; only a refused password is explained.
        if (e.code() != jet::ErrorCode::WrongPassword)
            throw;
        throw list::explainedPasswordError(e, path, setting);
    }
}

// Where the column `name` is: an exact match first (a damaged file may hold
// names that differ only in case), else one without regard to case.
std::optional<std::size_t> columnIndex(const std::vector<std::string>& columns,
                                       const std::string& name) {
    // With columns "BH" and "bh", the name "bh" gives 1, while "Bh" has no exact match and gives
    // 0, the first that fits.
    auto at = std::find(columns.begin(), columns.end(), name);
    if (at == columns.end())
        at = std::find_if(columns.begin(), columns.end(),
                          [&](const std::string& c) { return sameName(c, name); });
    if (at == columns.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - columns.begin());
}

std::string dumpText(const jet::ResultSet& result) {
    std::string buffer;
    // The tab goes before each name but the first, so no line ends in a stray separator.
    for (std::size_t i = 0; i < result.columns.size(); ++i)
        buffer += (i ? "\t" : "") + lineEscaped(result.columns[i]);
    buffer += "\n";
    for (const jet::Row& row : result.rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            buffer += (i ? "\t" : "") + lineEscaped(jet::valueText(row[i]));
        buffer += "\n";
    }
    return buffer;
}

} // namespace

WordsExit dump(const Arguments& a, const Run& run) {
    if (a.positional.size() != 2)
        throw UsageError{"dump 需要一个数据库文件和一个表名。"};
    jet::ResultSet result = readDumpedTable(a, run);
    if (a.orderBy) {
        const auto column = columnIndex(result.columns, *a.orderBy);
        if (!column) {
            run.err << "表" << sys::inQuotes(a.positional[1]) << "中没有列"
                    << sys::inQuotes(*a.orderBy) << "。\n";
            return WordsExit::Error;
        }
        jet::orderBy(result, *column);
    }
    run.out << dumpText(result);
    return WordsExit::Ok;
}

} // namespace quillora::tools::words
