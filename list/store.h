#pragma once

#include "jet/isolated.h"
#include "list/columns.h"
#include "list/settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::list {

// One entry of the list.
struct Word {
    std::u16string text; // the word as the editor's text holds it; empty for a NULL `mc`
    std::string key;     // `bh` written as text (empty for NULL), for reports
    // Why the word is prohibited and what to write instead, from the optional
    // columns lb, sm and jy of the list (UTF-8); empty when a column is missing
    // or NULL.
    std::string category{};   // lb
    std::string reason{};     // sm
    std::string suggestion{}; // jy
    // The phrases of the optional column lw in which the word is no finding,
    // as the editor holds text (see allowedPhrases); empty without the column.
    std::vector<std::u16string> allowedUses{};
};

// One entry of the list as the database stores it, for tools that show the list.
struct StoredWord {
    std::string key;                 // `bh` written as text (empty for NULL)
    std::optional<std::string> text; // `mc` as UTF-8, byte for byte; std::nullopt for NULL
    // lb, sm, jy as UTF-8; std::nullopt for NULL or a column the table lacks.
    std::optional<std::string> category;
    std::optional<std::string> reason;
    std::optional<std::string> suggestion;
    std::optional<std::string> allowed{}; // lw
};

// The list as stored, with which of the optional columns the table has.
struct StoredList {
    std::vector<StoredWord> words;
    bool hasCategory = false;   // lb
    bool hasReason = false;     // sm
    bool hasSuggestion = false; // jy
    bool hasAllowed = false;    // lw
};

// Whether the check looks for a word: a NULL `mc`, and a text that is empty in
// the editor's form, find nothing and are skipped.
bool isCheckedWord(const StoredWord& word);

// Reads the prohibited-word list from a word database. Every load copies the
// file afresh, so a changed database takes effect at the next check; the copy
// is parsed by the isolated reader unless its bytes (by SHA-256) and the
// password are those of the last list parsed (by this store or a copy of it):
// then that list is handed out again, without starting the reader. Throws
// jet::Error when the database cannot be read; a refused password is explained
// by where the password came from (see explainedPasswordError in
// list/settings.h).
class WordStore {
public:
    // A password handed over as it is (refusals keep the reader's message).
    using PasswordSource = std::function<std::string()>;
    // The setting DatabasePassword with its origin.
    using SettingSource = std::function<PasswordSetting()>;

    WordStore(std::string databasePath, PasswordSource password,
              jet::IsolatedReader reader = jet::IsolatedReader());
    WordStore(std::string databasePath, SettingSource password,
              jet::IsolatedReader reader = jet::IsolatedReader());

    // The program's own word database: system/check.mdb in `programDir`, its
    // password from the setting DatabasePassword (read at every load).
    static WordStore beside(const std::string& programDir);

    // The list for the check, in list order, with the optional columns' text.
    // One read of the table: words and explanations come from the same file state.
    // `snapshot`, when given, receives the SHA-256 of the bytes those words were
    // read from (the copy of the file the check read, not the file as it is now).
    std::vector<Word> load(jet::Digest* snapshot = nullptr) const;
    // How many times load() had the reader parse the file (not counting loads
    // that handed out the list of the same bytes again).
    std::uint64_t parses() const;
    // The same rows as stored (the word's bytes as the database holds them).
    StoredList loadStored() const;

    const std::string& databasePath() const { return path_; }

private:
    // Runs `query` with the password set in the options; a refused password is
    // explained.
    void read(const std::function<void(const jet::OpenOptions&)>& query) const;

    struct LastList;

    std::string path_;
    SettingSource password_;
    jet::IsolatedReader reader_;
    // The last list load() parsed, shared by the copies of this store (the
    // window keeps one in its word source).
    std::shared_ptr<LastList> last_;
};

// A word as the editor holds text: UTF-16, with each line break (CR LF, CR or
// LF) as the paragraph separator U+2029 that separates the editor's lines.
std::u16string editorText(std::string_view utf8);

// The phrases of a value of lw: separated by line breaks, ";" or "；", each
// without the blanks around it (spaces, tabs, the full-width space), empty ones
// dropped; in list order, as the editor holds text. "第一次；第一时间\n 第一手 "
// gives 第一次, 第一时间, 第一手.
std::vector<std::u16string> allowedPhrases(std::string_view utf8);

} // namespace quillora::list
