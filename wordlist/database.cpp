/*
 * Turns the table wjck into a vector of Entry and back, with checks that keep a save from losing
 * data. otherContents sorts a database description into the list's own shape and everything
 * foreign to it; openList reports the foreign part, while saveList refuses to write when there is
 * any. listTableDef and entriesFromResult are the two directions of the conversion, and saveList
 * runs both, comparing what it reads back with what it was given. SHA-256 hashes link the two
 * ends: the one openList returns can come back as the expected hash of a later save, which shows
 * whether the file changed in between.
 */
#include "wordlist/database.h"

#include "check/wordstore.h"
#include "jet/error.h"
#include "sys/file.h"
#include "sys/syserror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>

namespace quillora::wordlist {

namespace {

// Folds only the ASCII letters A to Z, independent of the locale; other bytes, such as those of a
// Chinese name in UTF-8, must match exactly.
bool sameName(std::string_view a, std::string_view b) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return low(x) == low(y); });
}

// The index found doubles as the column constant (Bh, Mc, Lb, Sm, Jy) used in the switch and by
// setText. -1 marks a foreign column: otherContents reports it, entriesFromResult skips it.
int listColumn(std::string_view name) {
    for (int c = 0; c < columnCount; ++c)
        if (sameName(name, columnNames[static_cast<std::size_t>(c)]))
            return c;
    return -1;
}

QString quoted(const std::string& name) {
    return QString::fromStdString(sys::inQuotes(name));
}

// A kind outside the table still yields a phrase, the quoted name alone, so an object of an
// unexpected kind also counts as other contents and blocks a save.
QString objectPhrase(const std::string& kind, const std::string& name) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"table", "表"},  {"linked", "链接表"}, {"query", "查询"}, {"relation", "关系"},
        {"form", "窗体"}, {"report", "报表"},   {"macro", "宏"},   {"module", "模块"},
    };
    for (const auto& [k, word] : kinds)
        if (kind == k)
            return QString::fromUtf8(word) + quoted(name);
    return quoted(name);
}

std::string text(const jet::Value& v) {
    return jet::valueText(v);
}

} // namespace

QStringList otherContents(const jet::ResultSet& description, ListShape* shape) {
    QStringList out;
    ListShape found;
    // The optional columns start as absent and are switched on only by a column row that names
    // them, so the shape reflects the table described and not ListShape's defaults.
    found.hasLb = found.hasSm = found.hasJy = false;
    int indexes = 0;
    for (const jet::Row& row : description.rows) {
        if (row.size() < 4)
            continue;
        const std::string kind = text(row[0]), name = text(row[1]), type = text(row[2]);
        const auto* size = std::get_if<std::int64_t>(&row[3]);
        if (kind == "index") {
            ++indexes;
        } else if (kind == "column") {
            const int c = listColumn(name);
            // 0 stands for a column that is not Text or has no known size. listTableDef relies on
            // this: a Text column of 50 is kept as 50 and written as Text again, while length 0 is
            // written as Memo.
            const int length = type == "Text" && size ? static_cast<int>(*size) : 0;
            switch (c) {
            case Mc:
                found.mcLength = length;
                break;
            case Lb:
                found.hasLb = true;
                found.lbLength = length;
                break;
            case Sm:
                found.hasSm = true;
                found.smLength = length;
                break;
            case Jy:
                found.hasJy = true;
                found.jyLength = length;
                break;
            // Known but not recorded in the shape, because listTableDef writes this column in
            // every case and as Long.
            case Bh:
                break;
            default:
                out << QStringLiteral("词库表 wjck 的列") + quoted(name);
            }
        } else {
            out << objectPhrase(kind, name);
        }
    }
    // Indexes are only counted in the loop and give one phrase at the end, so three of them add a
    // single item to the list. Even one makes the result non-empty and so stops saveList.
    if (indexes > 0)
        out << QStringLiteral("词库表 wjck 的 %1 个索引").arg(indexes);
    if (shape)
        *shape = found;
    return out;
}

QByteArray fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result();
}

// Only the last suffix is split off: "a.b.mdb" gives "a.b.备份.mdb", and "check" without a suffix
// gives "check.备份". The name depends on the path alone, so each save over the same file replaces
// the backup of the save before.
QString backupPath(const QString& path) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QStringLiteral(".备份") +
                               (suffix.isEmpty() ? QString() : "." + suffix));
}

std::vector<Entry> entriesFromResult(const jet::ResultSet& result) {
    // Maps each position in the result to an entry column, worked out once, which is what lets the
    // columns come in any order.
    std::vector<int> place;
    for (const auto& name : result.columns)
        place.push_back(listColumn(name));
    std::vector<Entry> entries;
    entries.reserve(result.rows.size());
    for (const jet::Row& row : result.rows) {
        Entry& e = entries.emplace_back();
        // Bounded by both lengths, so a row shorter than the header leaves the remaining fields at
        // their defaults and surplus cells are ignored. Null cells are skipped likewise.
        for (std::size_t i = 0; i < row.size() && i < place.size(); ++i) {
            if (place[i] < 0 || jet::isNull(row[i]))
                continue;
            // An integer key is stored directly; a key of another type goes through its text form
            // and setText.
            if (place[i] == Bh) {
                if (const auto* n = std::get_if<std::int64_t>(&row[i]))
                    e.bh = *n;
                else
                    setText(e, Bh, QString::fromStdString(text(row[i])));
            } else {
                setText(e, place[i], QString::fromStdString(text(row[i])));
            }
        }
    }
    return entries;
}

OpenedList openList(const std::string& path, const std::string& password,
                    const jet::IsolatedReader& reader) {
    jet::OpenOptions options;
    options.password = password;
    const QString name = QString::fromStdString(path);
    // The bytes are hashed before and after the read; a file replaced meanwhile
    // is read again, so the hash belongs to the list that was read.
    for (int attempt = 0;; ++attempt) {
        OpenedList opened;
        const QByteArray before = fileSha256(name);
        const jet::ResultSet description = reader.describeDatabase(path, listTable, options);
        opened.otherContents = otherContents(description, &opened.shape);
        // The description was asked for listTable, so a column row in it is the sign that the
        // table exists; the other kinds of rows can be there without it.
        const bool hasList =
            std::any_of(description.rows.begin(), description.rows.end(),
                        [](const jet::Row& r) { return !r.empty() && text(r[0]) == "column"; });
        if (!hasList)
            throw jet::Error(jet::ErrorCode::TableMissing,
                             "数据库文件" + sys::inQuotes(path) + "中没有词库表“wjck”。");
        const check::WordStore store(
            path, check::WordStore::PasswordSource([&] { return password; }), reader);
        // Missing texts become empty strings here, so an entry does not distinguish null from
        // empty; listTableDef writes both the same way.
        const check::StoredList stored = store.loadStored();
        opened.entries.reserve(stored.words.size());
        for (const check::StoredWord& w : stored.words) {
            Entry& e = opened.entries.emplace_back();
            setText(e, Bh, QString::fromStdString(w.key));
            e.mc = QString::fromStdString(w.text.value_or(""));
            e.lb = QString::fromStdString(w.category.value_or(""));
            e.sm = QString::fromStdString(w.reason.value_or(""));
            e.jy = QString::fromStdString(w.suggestion.value_or(""));
        }
        opened.sha256 = fileSha256(name);
        // At most three reads, attempts 0 to 2. An unchanged file returns after the first; if the
        // hashes still differ on the third, Busy is thrown, so no list is returned with a hash
        // that belongs to other bytes.
        if (opened.sha256 == before || attempt == 2) {
            if (opened.sha256 != before)
                throw jet::Error(jet::ErrorCode::Busy,
                                 "数据库文件" + sys::inQuotes(path) + "正在被修改，请稍后再试。");
            return opened;
        }
    }
}

// The vector `columns` fixes the order of both the definitions and the cells of each row, so the
// two must be built from it alike. Text in an optional column that `shape` lacks is not written,
// so the caller's shape has to cover every column in use.
jet::TableDef listTableDef(const std::vector<Entry>& entries, const ListShape& shape) {
    jet::TableDef table{listTable, {}, {}};
    std::vector<int> columns{Bh, Mc};
    for (int c : {Lb, Sm, Jy})
        if (shape.has(c))
            columns.push_back(c);
    for (int c : columns) {
        jet::ColumnDef def{columnNames[static_cast<std::size_t>(c)], jet::ColumnType::Long, 255};
        if (c != Bh) {
            // A length of 100 gives Text of 100, 300 is cut to Text of 255, and 0 gives Memo.
            const int length = shape.length(c);
            def.type = length > 0 ? jet::ColumnType::Text : jet::ColumnType::Memo;
            def.textLength = length > 0 ? std::min(length, 255) : 255;
        }
        table.columns.push_back(def);
    }
    table.rows.reserve(entries.size());
    for (const Entry& e : entries) {
        jet::Row row;
        row.reserve(columns.size());
        for (int c : columns) {
            auto& cell = row.emplace_back();
            if (c == Bh) {
                if (e.bh)
                    cell.emplace<std::int64_t>(*e.bh);
                continue;
            }
            // An empty field gets no string in its cell, just as an entry without bh gets no
            // number. The cell must still be added, or the later cells of the row would shift to
            // the wrong columns.
            const QString value = e.text(c);
            if (!value.isEmpty())
                cell.emplace<std::string>(value.toStdString());
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

namespace {

// Keeps a copy of `path` at `backup`, atomically and with the file's permissions.
void keepBackup(const std::string& path, const std::string& backup) {
    // The message can promise that nothing was saved because saveList calls keepBackup before it
    // writes the database; moving the call after the write would make it untrue.
    auto failed = [&](const std::string& why) {
        return jet::Error(jet::ErrorCode::WriteFailed, "无法保留原文件的备份" +
                                                           sys::inQuotes(backup) + "：" + why +
                                                           "。没有保存。");
    };
    // No descriptor with error 0 means the path was opened up to the type check but is not a
    // regular file; the message then names its kind.
    sys::OpenedFile in = sys::openRegularFile(path);
    if (!in.fd)
        throw failed(in.error ? sys::systemReason(in.error, sys::Access::Read)
                              : "它不是普通文件，而是" + sys::fileKind(in.st.st_mode));
    std::string bytes;
    if (const int error = sys::readAll(in.fd.get(), bytes))
        throw failed(sys::systemReason(error, sys::Access::Read));
    try {
        // The mask drops the file-type bits and keeps the permission bits: 0100640 becomes 0640.
        sys::replaceFile(backup, bytes, {.newMode = static_cast<mode_t>(in.st.st_mode & 07777)});
    } catch (const sys::FileError& e) {
        throw failed(e.what());
    }
}

// Order and number count as well as content, since vectors compare element by element.
bool sameEntries(const std::vector<Entry>& written, const std::vector<Entry>& read) {
    return written == read;
}

} // namespace

// The order of steps matters: every refusal comes before the backup and the backup before the
// write, so a refused save touches neither the file nor an earlier backup. `request.entries` must
// point to a vector that outlives the call.
SaveResult saveList(const SaveRequest& request, const jet::IsolatedReader& reader) {
    const std::vector<Entry>& entries = *request.entries;
    const QString path = QString::fromStdString(request.path);
    // The checks, the backup and the final hash work on this resolved path, while the write and
    // the read-back take the path as requested.
    const QString target = QString::fromStdString(sys::finalTarget(request.path));
    const std::string shown = sys::inQuotes(request.path);
    SaveResult result;
    jet::OpenOptions options;
    options.password = request.password;
    if (QFileInfo::exists(target)) {
        // An empty expected hash skips the comparison. `overwriteChanged` lifts only this refusal;
        // the check for other contents below still applies. A file that cannot be read hashes to
        // empty and so counts as changed.
        if (!request.expectedSha256.isEmpty() && !request.overwriteChanged &&
            fileSha256(target) != request.expectedSha256)
            throw SaveRefused(SaveRefused::Reason::ChangedOnDisk,
                              "数据库文件" + shown + "在打开之后已被修改（可能是别人保存了它）。");
        // Stays empty when the file is not a database, so otherContents finds nothing and the file
        // is backed up and replaced. Every other jet::Error ends in Unverifiable.
        jet::ResultSet description;
        try {
            description = reader.describeDatabase(target.toStdString(), listTable, options);
        } catch (const jet::Error& e) {
            // A file that is not a database at all holds nothing of ours to lose.
            if (e.code() != jet::ErrorCode::NotJet)
                throw SaveRefused(SaveRefused::Reason::Unverifiable,
                                  "无法确认数据库文件" + shown + "中只有词库，所以不覆盖它：" +
                                      e.what() + " 请用“另存为”保存到新文件。");
        }
        const QStringList others = otherContents(description);
        if (!others.isEmpty())
            throw SaveRefused(SaveRefused::Reason::HoldsMore,
                              "数据库文件" + shown + "中除了词库还有" +
                                  others.join(QStringLiteral("、")).toStdString() +
                                  "。保存只写入词库，会丢失这些内容，所以不覆盖它；请用“另存为”"
                                  "保存到新文件。");
        // Set only when a file existed, so an empty path tells the caller, and the error message
        // below, that there is no earlier version to go back to.
        result.backupPath = backupPath(target);
        keepBackup(target.toStdString(), result.backupPath.toStdString());
    }
    jet::writeDatabase(request.path, {listTableDef(entries, request.shape)}, request.password);
    const jet::ResultSet back = reader.readTable(request.path, listTable, {}, options);
    // By now the new file is already in place. A mismatch does not restore the old one; the
    // exception names the backup so that the user can.
    if (!sameEntries(entries, entriesFromResult(back)))
        throw jet::Error(
            jet::ErrorCode::WriteFailed,
            "数据库文件" + shown + "写入后读回的内容与窗口中的词库不一致。" +
                (result.backupPath.isEmpty()
                     ? std::string()
                     : "原来的文件保留在" + sys::inQuotes(result.backupPath.toStdString()) + "。"));
    // Taken only after the read-back matched, so it can serve as the expected hash of the next
    // save.
    result.sha256 = fileSha256(target);
    return result;
}

FileList fileList(const check::WordList& list) {
    FileList file;
    // Cleared first because the loop only ever switches these flags on.
    file.shape.hasLb = file.shape.hasSm = file.shape.hasJy = false;
    jet::ResultSet rows;
    for (const check::WordColumn c : list.columns) {
        const jet::ColumnDef column = check::columnDefinition(c);
        // The definition's name is what entriesFromResult matches on, so the rows of a list file
        // pass through the same conversion as those of a database.
        rows.columns.push_back(column.name);
        file.shape.hasLb = file.shape.hasLb || c == check::WordColumn::Lb;
        file.shape.hasSm = file.shape.hasSm || c == check::WordColumn::Sm;
        file.shape.hasJy = file.shape.hasJy || c == check::WordColumn::Jy;
    }
    rows.rows = list.rows;
    file.entries = entriesFromResult(rows);
    // Lines and entries go together by index: entriesFromResult makes exactly one entry for each
    // row, in order, even for a row with no values.
    file.lines = list.lines;
    return file;
}

} // namespace quillora::wordlist
