#include "check/wordstore.h"

#include "check/settings.h"

#include <QString>
#include <chrono>
#include <utility>

namespace quillora::check {

std::u16string editorText(std::string_view utf8) {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::u16string out;
    out.reserve(static_cast<std::size_t>(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == u'\r') {
            if (i + 1 < s.size() && s.at(i + 1) == u'\n')
                ++i;
            out.push_back(u'\u2029');
        } else if (c == u'\n') {
            out.push_back(u'\u2029');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

WordStore::WordStore(std::string databasePath, PasswordSource password, jet::IsolatedReader reader)
    : path_(std::move(databasePath)), password_(std::move(password)), reader_(std::move(reader)) {}

WordStore WordStore::beside(const std::string& programDir) {
    // A word list reads in well under a second; a file that keeps the reader
    // busy longer than this is damaged, and the window must not stay frozen.
    constexpr std::chrono::seconds limit{10};
    return WordStore(
        wordDatabasePath(programDir), [programDir] { return databasePassword(programDir); },
        jet::IsolatedReader({}, limit));
}

std::vector<Word> WordStore::load() const {
    jet::OpenOptions options;
    options.password = password_ ? password_() : std::string();
    const jet::ResultSet result = reader_.runQuery(path_, wordListQuery, options);
    // The query names its columns: bh first, mc second.
    std::vector<Word> words;
    words.reserve(result.rows.size());
    for (const jet::Row& row : result.rows) {
        Word w;
        w.key = jet::valueText(row.at(0));
        const jet::Value& mc = row.at(1);
        if (const auto* s = std::get_if<std::string>(&mc))
            w.text = editorText(*s);
        else if (!jet::isNull(mc))
            w.text = editorText(jet::valueText(mc));
        words.push_back(std::move(w));
    }
    return words;
}

} // namespace quillora::check
