/*
 * Moves the word list between Entry values and a Jet file, and decides whether an existing file
 * may be replaced. Opening hashes the file, describes it, reads the list and hashes it again, so
 * that entries, shape and hash belong to the same bytes. Saving checks the entries, inspects the
 * file already there, copies it, writes a new one and compares what it reads back. Both paths sort
 * the description through otherContents, which separates the list's shape from everything foreign
 * to it. Refusals and the backup must stay ahead of jet::writeDatabase, because that call replaces
 * the file.
 */
#include "list/database.h"

#include "jet/error.h"
#include "list/store.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/syserror.h"

#include <algorithm>
#include <filesystem>

namespace quillora::list {

namespace {

// A kind outside the table still yields the quoted name, so an unfamiliar object counts as foreign
// content and blocks an unforced save.
std::string objectPhrase(const std::string& kind, const std::string& name) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"table", "表"},  {"linked", "链接表"}, {"query", "查询"}, {"relation", "关系"},
        {"form", "窗体"}, {"report", "报表"},   {"macro", "宏"},   {"module", "模块"},
    };
    for (const auto& [k, word] : kinds)
        if (kind == k)
            return word + sys::inQuotes(name);
    return sys::inQuotes(name);
}

std::string text(const jet::Value& v) {
    return jet::valueText(v);
}

} // namespace

// Reads each description row by position: kind, name, type, size. Shorter rows are skipped.
// Indexes are only counted and end up as one phrase after the loop, while each other foreign
// object gets its own.
std::vector<std::string> otherContents(const jet::ResultSet& description, Shape* shape) {
    std::vector<std::string> out;
    Shape found = Shape::bare();
    int indexes = 0;
    for (const jet::Row& row : description.rows) {
        if (row.size() < 4)
            continue;
        const std::string kind = text(row[0]), name = text(row[1]), type = text(row[2]);
        const auto* size = std::get_if<std::int64_t>(&row[3]);
        if (kind == "index") {
            ++indexes;
        } else if (kind == "column") {
            const auto c = columnNamed(name);
            // Only a Text column keeps its size; any other type gets 0, which listTableDef turns
            // back into Memo. Text with size 50 gives 50, Memo gives 0.
            const int length = type == "Text" && size ? static_cast<int>(*size) : 0;
            if (!c)
                out.push_back("词库表 wjck 的列" + sys::inQuotes(name));
            else if (*c != WordColumn::Bh) {
                found.setHas(*c, true);
                found.setLength(*c, length);
            }
        } else {
            out.push_back(objectPhrase(kind, name));
        }
    }
    if (indexes > 0)
        out.push_back("词库表 wjck 的 " + std::to_string(indexes) + " 个索引");
    if (shape)
        *shape = found;
    return out;
}

// A failed open and a failed read both end as std::nullopt, so callers must test the result before
// trusting a comparison of two hashes.
std::optional<jet::Digest> fileSha256(const std::string& path) {
    sys::OpenedFile file = sys::openRegularFile(path);
    std::string bytes;
    if (!file.fd || sys::readAll(file.fd.get(), bytes) != 0)
        return std::nullopt;
    return jet::sha256(bytes);
}

// The name depends on the path alone, so repeated saves of one file share one backup name. Only
// the last extension is split off: "list.v2.mdb" becomes "list.v2.备份.mdb", and "check" becomes
// "check.备份".
std::string backupPath(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string extension = p.extension().string();
    const std::string stem = extension.empty() ? p.filename().string() : p.stem().string();
    return (p.parent_path() / (stem + ".备份" + extension)).string();
}

// Resolves the column names once into `place`, then uses each cell's index to find its field. A
// NULL cell leaves the field as it was created, so NULL and empty text become the same; saveList's
// comparison relies on this, since listTableDef writes empty text as NULL.
std::vector<Entry> entriesFromResult(const jet::ResultSet& result) {
    std::vector<std::optional<WordColumn>> place;
    for (const auto& name : result.columns)
        place.push_back(columnNamed(name));
    std::vector<Entry> entries;
    entries.reserve(result.rows.size());
    for (const jet::Row& row : result.rows) {
        Entry& e = entries.emplace_back();
        for (std::size_t i = 0; i < row.size() && i < place.size(); ++i) {
            if (!place[i] || jet::isNull(row[i]))
                continue;
            // An integer goes straight into bh. Any other value passes through setText as text,
            // which for bh means parsing it; text that is no number leaves bh unset.
            if (const auto* n = std::get_if<std::int64_t>(&row[i]);
                n && *place[i] == WordColumn::Bh)
                e.bh = *n;
            else
                setText(e, *place[i], text(row[i]));
        }
    }
    return entries;
}

OpenedList openList(const std::string& path, const std::string& password,
                    const jet::IsolatedReader& reader) {
    jet::OpenOptions options;
    options.password = password;
    // The bytes are hashed before and after the read; a file replaced meanwhile
    // is read again, so the hash belongs to the list that was read.
    for (int attempt = 0;; ++attempt) {
        // Built anew on each attempt, so nothing from a read that turned out stale is mixed into
        // the next one.
        OpenedList opened;
        const std::optional<jet::Digest> before = fileSha256(path);
        const jet::ResultSet description =
            reader.describeDatabase(path, std::string(wordTableName), options);
        opened.otherContents = otherContents(description, &opened.shape);
        // A row of kind "column" describes a column of wjck, so a single one proves that the table
        // exists.
        const bool hasList =
            std::any_of(description.rows.begin(), description.rows.end(),
                        [](const jet::Row& r) { return !r.empty() && text(r[0]) == "column"; });
        if (!hasList)
            throw jet::Error(jet::ErrorCode::TableMissing,
                             "数据库文件" + sys::inQuotes(path) + "中没有词库表“wjck”。");
        const WordStore store(path, WordStore::PasswordSource([&] { return password; }), reader);
        const StoredList stored = store.loadStored();
        opened.entries.reserve(stored.words.size());
        for (const StoredWord& w : stored.words) {
            Entry& e = opened.entries.emplace_back();
            setText(e, WordColumn::Bh, w.key);
            e.mc = w.text.value_or("");
            e.lb = w.category.value_or("");
            e.sm = w.reason.value_or("");
            e.jy = w.suggestion.value_or("");
            e.lw = w.allowed.value_or("");
        }
        const std::optional<jet::Digest> after = fileSha256(path);
        // Three attempts at most (0, 1, 2). Testing `after` first keeps two failed hashes, which
        // compare equal as std::nullopt, from passing as an unchanged file. If the third attempt
        // still differs, Busy is thrown instead of returning a hash that may not match the
        // entries.
        if ((after && after == before) || attempt == 2) {
            if (!after || after != before)
                throw jet::Error(jet::ErrorCode::Busy,
                                 "数据库文件" + sys::inQuotes(path) + "正在被修改，请稍后再试。");
            opened.sha256 = *after;
            return opened;
        }
    }
}

// Column definitions and row cells are both built from the same `columns` vector, which keeps
// every cell under its own column.
jet::TableDef listTableDef(const std::vector<Entry>& entries, const Shape& shape) {
    jet::TableDef table{std::string(wordTableName), {}, {}};
    const std::vector<WordColumn> columns = shape.columns();
    for (const WordColumn c : columns) {
        jet::ColumnDef def{std::string(spec(c).name), jet::ColumnType::Long, 255};
        if (c != WordColumn::Bh) {
            const int length = shape.length(c);
            def.type = length > 0 ? jet::ColumnType::Text : jet::ColumnType::Memo;
            // The shape's length picks the type: 50 gives Text(50), 300 is capped to Text(255),
            // and 0 gives Memo, where textLength has no meaning.
            def.textLength = length > 0 ? std::min(length, jet::maxTextLength) : jet::maxTextLength;
        }
        table.columns.push_back(def);
    }
    table.rows.reserve(entries.size());
    for (const Entry& e : entries) {
        jet::Row row;
        row.reserve(columns.size());
        for (const WordColumn c : columns) {
            // The new cell stays NULL unless a branch below fills it, which covers a missing
            // number and empty text.
            auto& cell = row.emplace_back();
            if (c == WordColumn::Bh) {
                if (e.bh)
                    cell.emplace<std::int64_t>(*e.bh);
            } else if (const std::string& value = e.field(c); !value.empty()) {
                cell.emplace<std::string>(value);
            }
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Each fault adds its own sentence, so an entry with neither number nor word yields two. Only
// columns present in `shape` are checked.
std::vector<std::string> entryProblems(const std::vector<Entry>& entries, const Shape& shape) {
    std::vector<std::string> problems;
    const std::vector<WordColumn> columns = shape.columns();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::string where = "第 " + std::to_string(i + 1) + " 行";
        if (!e.bh)
            problems.push_back(where + "没有编号。");
        if (e.mc.empty())
            problems.push_back(where + "没有词。");
        for (const WordColumn c : columns) {
            if (c == WordColumn::Bh)
                continue;
            // Length 0 marks a memo: SIZE_MAX lifts the length limit, but textProblem still
            // examines the text itself.
            const int length = shape.length(c);
            const auto problem = jet::textProblem(
                e.field(c), length > 0 ? static_cast<std::size_t>(length) : SIZE_MAX);
            if (problem)
                problems.push_back(where + "的" + std::string(spec(c).what) + *problem + "。");
        }
    }
    return problems;
}

namespace {

// Keeps a copy of `path` at `backup`, atomically and with the file's permissions.
void keepBackup(const std::string& path, const std::string& backup) {
    // Builds the error without throwing it, so each call site shows its own throw. The closing
    // words that nothing was saved hold because saveList calls this before writing.
    auto failed = [&](const std::string& why) {
        return jet::Error(jet::ErrorCode::WriteFailed, "无法保留原文件的备份" +
                                                           sys::inQuotes(backup) + "：" + why +
                                                           "。没有保存。");
    };
    sys::OpenedFile in = sys::openRegularFile(path);
    // No descriptor and no error code means that the path was reached but is not a regular file,
    // so the message names its kind instead of a system reason.
    if (!in.fd)
        throw failed(in.error ? sys::systemReason(in.error, sys::Access::Read)
                              : "它不是普通文件，而是" + sys::fileKind(in.st.st_mode));
    std::string bytes;
    if (const int error = sys::readAll(in.fd.get(), bytes))
        throw failed(sys::systemReason(error, sys::Access::Read));
    try {
        // The mask keeps the permission, set-id and sticky bits and drops the file type bits that
        // st_mode also carries.
        sys::replaceFile(backup, bytes, {.newMode = static_cast<mode_t>(in.st.st_mode & 07777)});
    } catch (const sys::FileError& e) {
        throw failed(e.what());
    }
}

} // namespace

// `request.entries` must point to a list: it is dereferenced before anything else.
SaveResult saveList(const SaveRequest& request, const jet::IsolatedReader& reader) {
    const std::vector<Entry>& entries = *request.entries;
    const std::string shown = sys::inQuotes(request.path);
    if (const auto problems = entryProblems(entries, request.shape); !problems.empty()) {
        std::string message = "词库中有 " + std::to_string(problems.size()) + " 处不能保存：";
        // The message quotes at most ten problems but states the full count: with 12, ten
        // sentences follow and then an ellipsis.
        for (std::size_t i = 0; i < problems.size() && i < 10; ++i)
            message += problems[i];
        if (problems.size() > 10)
            message += "……";
        throw SaveRefused(SaveRefused::Reason::FaultyEntries, message + "没有保存。");
    }
    const std::string target = sys::finalTarget(request.path);
    SaveResult result;
    jet::OpenOptions options;
    options.password = request.password;
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) {
        // An unreadable file hashes to std::nullopt, which differs from any expected hash, so it
        // is refused here too. `force` does not lift this check; only `overwriteChanged` does.
        if (request.expectedSha256 && !request.overwriteChanged &&
            fileSha256(target) != request.expectedSha256)
            throw SaveRefused(SaveRefused::Reason::ChangedOnDisk,
                              "数据库文件" + shown + "在打开之后已被修改（可能是别人保存了它）。");
        bool wordDatabase = true;
        // A file of zero bytes has nothing to lose, so it is not described. It passes as a word
        // database and needs no `force`.
        const bool empty = std::filesystem::is_regular_file(target, ec) &&
                           std::filesystem::file_size(target, ec) == 0;
        jet::ResultSet description;
        try {
            if (!empty)
                description = reader.describeDatabase(target, std::string(wordTableName), options);
        } catch (const jet::Error& e) {
            // Cleared before `force` is looked at, so that a forced replacement of an unreadable
            // file still gets its backup.
            wordDatabase = false;
            if (request.force) {
                // replaced on request; the backup below keeps it
            } else if (e.code() == jet::ErrorCode::NotJet) {
                throw SaveRefused(SaveRefused::Reason::NotDatabase,
                                  "文件" + shown + "不是 Access 数据库（" + e.what() +
                                      "），可能是别的程序的文件，所以不覆盖它；请保存到新文件。");
            } else {
                throw SaveRefused(SaveRefused::Reason::Unverifiable,
                                  "无法确认数据库文件" + shown + "中只有词库，所以不覆盖它：" +
                                      e.what() + " 请保存到新文件。");
            }
        }
        const std::vector<std::string> others = otherContents(description);
        if (!others.empty() && !request.force) {
            std::string listed;
            for (const std::string& o : others)
                listed += (listed.empty() ? "" : "、") + o;
            throw SaveRefused(SaveRefused::Reason::HoldsMore,
                              "数据库文件" + shown + "中除了词库还有" + listed +
                                  "。保存只写入词库，会丢失这些内容，所以不覆盖它；请保存到新"
                                  "文件。");
        }
        // After a forced failure the description is empty and so is `others`; keeping the earlier
        // false stops such a file from passing as a plain word database.
        wordDatabase = wordDatabase && others.empty();
        // With backup off and `force` on, a file holding an extra table is still copied, because
        // wordDatabase is false.
        if (request.backup || !wordDatabase) {
            result.backupPath = backupPath(target);
            keepBackup(target, result.backupPath);
        }
    }
    jet::writeDatabase(request.path, {listTableDef(entries, request.shape)}, request.password);
    const jet::ResultSet back =
        reader.readTable(request.path, std::string(wordTableName), {}, options);
    // The vectors are compared in order, so a missing, extra or moved row counts as a difference.
    // By now the new file is in place, hence the message points to the backup if one was made.
    if (entries != entriesFromResult(back))
        throw jet::Error(jet::ErrorCode::WriteFailed,
                         "数据库文件" + shown + "写入后读回的内容与要保存的词库不一致。" +
                             (result.backupPath.empty()
                                  ? std::string()
                                  : "原来的文件保留在" + sys::inQuotes(result.backupPath) + "。"));
    // Hashes the file as it stands after the write, so the caller can pass the result as
    // expectedSha256 on its next save.
    const auto written = fileSha256(target);
    if (!written)
        throw jet::Error(jet::ErrorCode::WriteFailed, "数据库文件" + shown + "写入后无法再读取。");
    result.sha256 = *written;
    return result;
}

} // namespace quillora::list
