#pragma once

#include "jet/isolated.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::check {

// The query that yields the prohibited-word list in list order.
inline constexpr std::string_view wordListQuery = "SELECT bh,mc from wjck order by bh";

// One entry of the list.
struct Word {
    std::u16string text; // the word as the editor's text holds it; empty for a NULL `mc`
    std::string key;     // `bh` written as text (empty for NULL), for reports
};

// Reads the prohibited-word list from a word database. Every load reads the file
// afresh through the isolated reader, so a changed database takes effect at the
// next check. Throws jet::Error when the database cannot be read.
class WordStore {
public:
    using PasswordSource = std::function<std::string()>;

    WordStore(std::string databasePath, PasswordSource password,
              jet::IsolatedReader reader = jet::IsolatedReader());

    // The program's own word database: system/check.mdb in `programDir`, its
    // password from the setting DatabasePassword (read at every load).
    static WordStore beside(const std::string& programDir);

    std::vector<Word> load() const;

    const std::string& databasePath() const { return path_; }

private:
    std::string path_;
    PasswordSource password_;
    jet::IsolatedReader reader_;
};

// A word as the editor holds text: UTF-16, with each line break (CR LF, CR or
// LF) as the paragraph separator U+2029 that separates the editor's lines.
std::u16string editorText(std::string_view utf8);

} // namespace quillora::check
