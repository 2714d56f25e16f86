/*
 * Prints the words of a word database as plain text or as a table; the store loads the list, and
 * the list library formats it.
 */
#include "list/listfile.h"
#include "list/settings.h"
#include "list/store.h"
#include "tools/words/commands.h"

#include <ostream>

namespace quillora::tools::words {

WordsExit list(const Arguments& a, const Run& run) {
    if (a.positional.size() > 1)
        throw UsageError{"list 最多接受一个数据库文件。"};
    const std::string path =
        a.positional.empty() ? list::wordDatabasePath(run.context.programDir) : a.positional[0];
    // The check's own reading of the list: the same query, the same rows.
    const list::WordStore store(path,
                                passwordSource(a.passwordStdin, run.in, run.context.programDir),
                                jet::IsolatedReader(run.context.readerHelper));
    const list::StoredList stored = store.loadStored();
    // The argument parser refuses both options together, so testing csv alone settles the form.
    if (a.tsv || a.csv)
        run.out << list::tableText(stored, a.csv ? list::ListForm::Csv : list::ListForm::Tsv);
    else
        run.out << list::plainListText(stored);
    return WordsExit::Ok;
}

} // namespace quillora::tools::words
