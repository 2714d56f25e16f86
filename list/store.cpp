/*
 * Turns the rows of the word database into two lists: load() gives the words in the editor's form
 * for the check, loadStored() gives the same rows with their text untouched. Both go through
 * read(), which fetches the password anew, runs the query and rewords a refusal. The rows reach a
 * local sink whose begin() must run before row(), because it works out where the optional columns
 * sit. load() also compares digests of the file copy and the password with those of the last
 * parsed list, which copies of a store share under a mutex, and on a match returns that list
 * instead of parsing.
 */
#include "list/store.h"

#include "jet/error.h"
#include "list/settings.h"
#include "sys/utf8.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace quillora::list {

std::u16string editorText(std::string_view utf8) {
    // Decoded as Qt's UTF-8 decoder decodes, so that a word and the editor's text
    // agree on every unit: each byte that begins no well-formed sequence becomes
    // U+FFFD, and a leading byte order mark is dropped.
    std::u16string out;
    // The byte count is enough room: sequences of one to three bytes give one UTF-16 unit, four
    // bytes give two, and a malformed byte gives one.
    out.reserve(utf8.size());
    std::size_t i = utf8.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // ASCII is handled here because line breaks need folding. `i` is already past the CR when
        // the next byte is tested, so "a\r\nb" gives three units: a, U+2029, b.
        if (byte < 0x80) {
            ++i;
            if (byte == '\r') {
                if (i < utf8.size() && utf8[i] == '\n')
                    ++i;
                out.push_back(u'\u2029');
            } else {
                out.push_back(byte == '\n' ? u'\u2029' : static_cast<char16_t>(byte));
            }
            continue;
        }
        // The loop relies on next() moving `i` past a sequence it decodes. After a failure the
        // code steps over one byte itself; without that step a malformed byte would keep the loop
        // from ending.
        const auto c = sys::utf8::next(utf8, i);
        if (!c) {
            out.push_back(u'\uFFFD');
            ++i;
        } else if (*c >= 0x10000) {
            // Characters above U+FFFF become a surrogate pair. For U+1F600 the remainder is
            // 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten bits, 0x200, give
            // 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(*c));
        }
    }
    return out;
}

std::vector<std::u16string> allowedPhrases(std::string_view utf8) {
    std::vector<std::u16string> phrases;
    const std::u16string text = editorText(utf8);
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; };
    std::size_t start = 0;
    // `i` runs up to and including text.size(), so the end of the text closes the last phrase just
    // as a separator would.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\u2029' && text[i] != u';' && text[i] != u'\uFF1B')
            continue;
        // The piece is [start, i), without its separator. The two loops stop when the ends meet,
        // so a piece of blanks shrinks to nothing and is dropped: "a; ;b" gives a and b.
        std::size_t first = start, last = i;
        while (first < last && blank(text[first]))
            ++first;
        while (last > first && blank(text[last - 1]))
            --last;
        if (last > first)
            phrases.emplace_back(text.substr(first, last - first));
        start = i + 1;
    }
    return phrases;
}

// The test is made on the converted text, not on the stored bytes: a `mc` holding just a byte
// order mark is not NULL, yet it converts to nothing and is not looked for.
bool isCheckedWord(const StoredWord& word) {
    return word.text && !editorText(*word.text).empty();
}

WordStore::WordStore(std::string databasePath, PasswordSource password, jet::IsolatedReader reader)
    : WordStore(std::move(databasePath), SettingSource([given = std::move(password)] {
                    // Wraps the plain source as a setting source, so that read() has one kind to
                    // deal with. `given` is called at each read, not once here; an empty function
                    // stands for the empty password.
                    PasswordSetting s;
                    s.value = given ? given() : std::string();
                    s.origin = PasswordOrigin::Given;
                    return s;
                }),
                std::move(reader)) {}

// The last list parsed and what it was parsed from: the SHA-256 of the
// database copy's bytes and of the password (a refused password must be
// refused again, not answered from memory).
struct WordStore::LastList {
    // Guards the three fields below, which several copies of a store may use from different
    // threads.
    std::mutex mutex;
    // File digest first, password digest second. It is empty until a list has been parsed, so the
    // first load() matches nothing.
    std::optional<std::pair<jet::Digest, jet::Digest>> source;
    std::vector<Word> words;
    std::uint64_t parses = 0;
};

WordStore::WordStore(std::string databasePath, SettingSource password, jet::IsolatedReader reader)
    : path_(std::move(databasePath)), password_(std::move(password)), reader_(std::move(reader)),
      last_(std::make_shared<LastList>()) {}

std::uint64_t WordStore::parses() const {
    const std::lock_guard lock(last_->mutex);
    return last_->parses;
}

WordStore WordStore::beside(const std::string& programDir) {
    // The lambda holds its own copy of programDir, since the store outlives this call and
    // evaluates the setting at each read.
    return WordStore(wordDatabasePath(programDir),
                     SettingSource([programDir] { return passwordSetting(programDir); }),
                     jet::IsolatedReader());
}

namespace {

// Where the columns of the reply sit: bh first, mc second, then those of the
// optional columns the table has, under their own names.
struct ColumnPlaces {
    // Index into the row of each optional column (by its place in
    // explanationColumns); -1 when the table lacks it.
    std::vector<int> places = std::vector<int>(explanationColumns.size(), -1);

    // Takes the first two columns by position and the rest by name, in whatever order they come.
    // Columns bh, mc, sm, lb put sm at 2 and lb at 3 and leave the others at -1. Too few or too
    // many columns, an unknown name or a repeated one ends in ReaderFailed.
    ColumnPlaces(const std::string& path, const std::vector<std::string>& columns) {
        bool known = columns.size() >= 2 && columns.size() <= 2 + explanationColumns.size();
        for (std::size_t i = 2; known && i < columns.size(); ++i) {
            const auto at =
                std::find(explanationColumns.begin(), explanationColumns.end(), columns[i]);
            // A place that is already filled means the name came twice. The test for end() has to
            // come first, as the index is not valid without a match.
            known = at != explanationColumns.end() && places[at - explanationColumns.begin()] < 0;
            if (known)
                places[at - explanationColumns.begin()] = static_cast<int>(i);
        }
        if (!known) {
            std::string optional;
            for (const std::string& name : explanationColumns)
                optional += (optional.empty() ? "" : "、") + name;
            throw jet::Error(jet::ErrorCode::ReaderFailed,
                             "数据库文件" + sys::inQuotes(path) +
                                 "的查询结果应有 bh、mc 两列（以及可选的 " + optional +
                                 " 列），实为 " + std::to_string(columns.size()) + " 列。");
        }
    }
    // Meant for the optional columns alone: subtracting firstOptionalColumn turns the enumerator
    // into an index into `places`, and an earlier column would fall outside it.
    int of(WordColumn c) const { return places[static_cast<std::size_t>(c) - firstOptionalColumn]; }
};

// A cell as UTF-8 text: text as it is, other values in their text form.
std::string cellText(const jet::ValueView& cell) {
    if (const auto* s = std::get_if<std::string_view>(&cell))
        return std::string(*s);
    return jet::valueText(cell);
}

// An optional cell's text; empty for NULL or a missing column.
std::string optionalText(std::span<const jet::ValueView> cells, int place) {
    return place < 0 ? std::string() : cellText(cells[static_cast<std::size_t>(place)]);
}

// Keeps NULL and a missing column apart from an empty text, which optionalText folds together.
std::optional<std::string> storedText(std::span<const jet::ValueView> cells, int place) {
    if (place < 0 || std::holds_alternative<std::monostate>(cells[static_cast<std::size_t>(place)]))
        return std::nullopt;
    return cellText(cells[static_cast<std::size_t>(place)]);
}

} // namespace

void WordStore::read(const std::function<void(const jet::OpenOptions&)>& query) const {
    // Kept outside the try block because the handler needs the same setting, with its origin, to
    // explain a refusal.
    const PasswordSetting setting = password_ ? password_() : PasswordSetting{};
    jet::OpenOptions options;
    options.password = setting.value;
    try {
        query(options);
    } catch (const jet::Error& e) {
        // A bare throw passes on the original exception unchanged, including one of a type derived
        // from jet::Error.
        if (e.code() != jet::ErrorCode::WrongPassword)
            throw;
        throw explainedPasswordError(e, path_, setting);
    }
}

std::vector<Word> WordStore::load(jet::Digest* snapshot) const {
    // The rows become words as they are decoded, without a table of copies first.
    struct Words final : jet::RowSink {
        const std::string& path;
        std::vector<Word> words;
        std::optional<ColumnPlaces> places;
        explicit Words(const std::string& p) : path(p) {}
        void begin(const std::vector<std::string>& columns, std::uint64_t rowCount) override {
            places.emplace(path, columns);
            words.reserve(rowCount);
        }
        void row(std::span<const jet::ValueView> cells) override {
            Word& w = words.emplace_back();
            w.key = jet::valueText(cells[0]);
            // A NULL word still keeps its entry, with an empty text, so the list has one entry for
            // each row delivered.
            if (const auto* s = std::get_if<std::string_view>(&cells[1]))
                w.text = editorText(*s);
            else if (!std::holds_alternative<std::monostate>(cells[1]))
                w.text = editorText(jet::valueText(cells[1]));
            w.category = optionalText(cells, places->of(WordColumn::Lb));
            w.reason = optionalText(cells, places->of(WordColumn::Sm));
            w.suggestion = optionalText(cells, places->of(WordColumn::Jy));
            if (places->of(WordColumn::Lw) >= 0)
                w.allowedUses = allowedPhrases(optionalText(cells, places->of(WordColumn::Lw)));
        }
    } sink(path_);
    // Parsed only when the copy's bytes or the password differ from those of the
    // last list parsed.
    std::pair<jet::Digest, jet::Digest> source;
    std::optional<std::vector<Word>> known;
    read([&](const jet::OpenOptions& options) {
        const jet::Digest password = jet::sha256(options.password);
        // The callback sees the copy of the file before it is parsed, and returning true skips the
        // parsing. The list is copied while the lock is held, since another thread may replace
        // last_->words as soon as it is released.
        reader_.runQueryUnlessKnown(path_, wordListQuery, options, sink, explanationColumns,
                                    [&](const jet::DatabaseCopy& copy) {
                                        source = {copy.digest(), password};
                                        const std::lock_guard lock(last_->mutex);
                                        if (last_->source == source)
                                            known = last_->words;
                                        return known.has_value();
                                    });
    });
    // The callback has filled `source` whether or not the list was known, so the digest belongs to
    // the returned words in both cases.
    if (snapshot)
        *snapshot = source.first;
    if (known)
        return std::move(*known);
    // Reached only after a successful parse, so an exception leaves the previous list in place.
    // The lock is not held while parsing: two threads may parse at the same time, each is counted,
    // and the later one's list stays.
    const std::lock_guard lock(last_->mutex);
    last_->source = source;
    // This has to be a copy, because the sink's words are moved out to the caller below.
    last_->words = sink.words;
    ++last_->parses;
    return std::move(sink.words);
}

// Runs the query at each call and neither uses nor changes the remembered list, so parses() does
// not count it.
StoredList WordStore::loadStored() const {
    struct Words final : jet::RowSink {
        const std::string& path;
        StoredList list;
        std::optional<ColumnPlaces> places;
        explicit Words(const std::string& p) : path(p) {}
        void begin(const std::vector<std::string>& columns, std::uint64_t rowCount) override {
            places.emplace(path, columns);
            // In a row, a missing column and a NULL both read as std::nullopt; these flags let a
            // caller tell them apart.
            list.hasCategory = places->of(WordColumn::Lb) >= 0;
            list.hasReason = places->of(WordColumn::Sm) >= 0;
            list.hasSuggestion = places->of(WordColumn::Jy) >= 0;
            list.hasAllowed = places->of(WordColumn::Lw) >= 0;
            list.words.reserve(rowCount);
        }
        void row(std::span<const jet::ValueView> cells) override {
            StoredWord& w = list.words.emplace_back();
            w.key = jet::valueText(cells[0]);
            if (!std::holds_alternative<std::monostate>(cells[1]))
                w.text = jet::valueText(cells[1]);
            w.category = storedText(cells, places->of(WordColumn::Lb));
            w.reason = storedText(cells, places->of(WordColumn::Sm));
            w.suggestion = storedText(cells, places->of(WordColumn::Jy));
            w.allowed = storedText(cells, places->of(WordColumn::Lw));
        }
    } sink(path_);
    read([&](const jet::OpenOptions& options) {
        reader_.runQuery(path_, wordListQuery, options, sink, explanationColumns);
    });
    return std::move(sink.list);
}

} // namespace quillora::list
