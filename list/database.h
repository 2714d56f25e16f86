#pragma once

// Opening and saving the list table wjck of a word database: the workbench's
// open and save, and `quillora-words build`. Reading goes through the isolated
// reader; writing through the Jet writer, which rewrites the whole file with
// the list alone, so a file that holds anything else is never written over
// unless asked to (and then a backup of it is kept).

#include "jet/isolated.h"
#include "jet/writer.h"
#include "list/entry.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillora::list {

// What a database holds besides the list, from jet::describeDatabase: one
// Chinese phrase for each object, extra column of wjck and index ("表“客户”",
// "词库表 wjck 的列“备注”", "词库表 wjck 的 1 个索引"). Empty: the list alone.
// `shape` receives how the list's table is made, when it is there.
std::vector<std::string> otherContents(const jet::ResultSet& description, Shape* shape = nullptr);

// The list as opened, with what the file holds besides it and the SHA-256 of
// the bytes that were read (to see later whether someone else saved meanwhile).
struct OpenedList {
    std::vector<Entry> entries; // in the check's order (by bh)
    Shape shape;
    std::vector<std::string> otherContents;
    jet::Digest sha256{};
};

// Reads the list of the database at `path`. Throws jet::Error: a wrong password
// as ErrorCode::WrongPassword, a database without wjck as TableMissing.
OpenedList openList(const std::string& path, const std::string& password,
                    const jet::IsolatedReader& reader);

// The SHA-256 of the file's bytes; std::nullopt when it cannot be read.
std::optional<jet::Digest> fileSha256(const std::string& path);

// Where the previous file is kept when the list is saved over it: beside it,
// "check.mdb" → "check.备份.mdb".
std::string backupPath(const std::string& path);

// A save that was not made, and why; the message is a Chinese sentence.
class SaveRefused : public std::runtime_error {
public:
    enum class Reason {
        ChangedOnDisk, // someone saved the file since it was opened
        HoldsMore,     // the file holds more than the list; writing it would lose that
        Unverifiable,  // the file cannot be read to see what it holds (another password)
        NotDatabase,   // the file is no Jet database: someone else's file
        FaultyEntries, // entries that a list cannot hold (no word, no number, too long)
    };
    SaveRefused(Reason reason, const std::string& message)
        : std::runtime_error(message), reason_(reason) {}
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

struct SaveRequest {
    std::string path;
    std::string password;
    const std::vector<Entry>* entries = nullptr;
    Shape shape;
    // The SHA-256 the file had when it was opened or last saved; none for a
    // file the window did not open (另存为). A file whose bytes differ is
    // refused (ChangedOnDisk) unless `overwriteChanged`.
    std::optional<jet::Digest> expectedSha256;
    bool overwriteChanged = false;
    // Replace a file that holds more than a list, that cannot be read with the
    // password or that is no database (HoldsMore, Unverifiable, NotDatabase).
    bool force = false;
    // Keep the previous word database as backupPath() when it is replaced. A
    // file replaced by `force` is always kept.
    bool backup = true;
};

struct SaveResult {
    jet::Digest sha256{};   // of the file written
    std::string backupPath; // empty when no backup was kept
};

// Why entries cannot be saved: one sentence per faulty entry, naming its row
// (from 1) and what `quillora-words build` would refuse in it (no word, no
// number, a value its column cannot hold). Empty when all can be.
std::vector<std::string> entryProblems(const std::vector<Entry>& entries, const Shape& shape);

// Writes the list to `request.path`: refuses faulty entries (FaultyEntries); a
// file that holds more than a list (HoldsMore), one it cannot read
// (Unverifiable) and one that is no database (NotDatabase) unless `force`; one
// changed since it was opened (ChangedOnDisk); keeps the previous file as
// backupPath(); writes atomically through jet::writeDatabase with the password;
// reads the file back through the reader and compares it with the entries.
// Throws SaveRefused, jet::Error (writing, reading back) or
// jet::Error(WriteFailed) when the file read back differs.
SaveResult saveList(const SaveRequest& request, const jet::IsolatedReader& reader);

// The table jet::writeDatabase writes for `entries` in `shape`.
jet::TableDef listTableDef(const std::vector<Entry>& entries, const Shape& shape);

// Entries from a table read (any column order; names without regard to case;
// columns other than the word table's are ignored).
std::vector<Entry> entriesFromResult(const jet::ResultSet& result);

} // namespace quillora::list
