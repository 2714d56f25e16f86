#pragma once

// Opening and saving the list table wjck of a word database for the word-list
// workbench. Reading goes through the isolated reader; writing through the Jet
// writer, which rewrites the whole file with the list alone, so a file that
// holds anything else is never written over.

#include "check/listformat.h"
#include "jet/isolated.h"
#include "jet/writer.h"
#include "wordlist/entry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillora::wordlist {

inline constexpr const char* listTable = "wjck";

// What a database holds besides the list, from jet::describeDatabase: one
// Chinese phrase for each object, extra column of wjck and index ("表“客户”",
// "词库表 wjck 的列“备注”", "词库表 wjck 的 1 个索引"). Empty: the list alone.
// `shape` receives how the list's table is made, when it is there.
QStringList otherContents(const jet::ResultSet& description, ListShape* shape = nullptr);

// The list as opened, with what the file holds besides it and the SHA-256 of
// the bytes that were read (to see later whether someone else saved meanwhile).
struct OpenedList {
    std::vector<Entry> entries; // in the check's order (by bh)
    ListShape shape;
    QStringList otherContents;
    QByteArray sha256;
};

// Reads the list of the database at `path`. Throws jet::Error: a wrong password
// as ErrorCode::WrongPassword, a database without wjck as TableMissing.
OpenedList openList(const std::string& path, const std::string& password,
                    const jet::IsolatedReader& reader);

// The SHA-256 of the file's bytes; empty when it cannot be read.
QByteArray fileSha256(const QString& path);

// Where the previous file is kept when the list is saved over it: beside it,
// "check.mdb" → "check.备份.mdb".
QString backupPath(const QString& path);

// A save that was not made, and why; the message is a Chinese sentence.
class SaveRefused : public std::runtime_error {
public:
    enum class Reason {
        ChangedOnDisk, // someone saved the file since it was opened
        HoldsMore,     // the file holds more than the list; writing it would lose that
        Unverifiable,  // the file cannot be read to see what it holds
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
    ListShape shape;
    // The SHA-256 the file had when it was opened or last saved; empty for a
    // file the window did not open (另存为). A file whose bytes differ is
    // refused (ChangedOnDisk) unless `overwriteChanged`.
    QByteArray expectedSha256;
    bool overwriteChanged = false;
};

struct SaveResult {
    QByteArray sha256;  // of the file written
    QString backupPath; // empty when there was no file before
};

// Writes the list to `request.path`: refuses a file that holds more than a list
// (SaveRefused::HoldsMore; also a database it cannot read, Unverifiable) and
// one changed since it was opened; keeps the previous file as backupPath();
// writes atomically through jet::writeDatabase with the password; reads the
// file back through the reader and compares it with the entries. Throws
// SaveRefused, jet::Error (writing, reading back) or jet::Error(WriteFailed)
// when the file read back differs.
SaveResult saveList(const SaveRequest& request, const jet::IsolatedReader& reader);

// The table jet::writeDatabase writes for `entries` in `shape`.
jet::TableDef listTableDef(const std::vector<Entry>& entries, const ListShape& shape);

// Entries from a table read (any column order; names without regard to case;
// columns other than bh mc lb sm jy are ignored).
std::vector<Entry> entriesFromResult(const jet::ResultSet& result);

// The entries of a list file as check::readListFile read it, the optional
// columns it has, and the line of the file each entry stands on (from 1).
struct FileList {
    std::vector<Entry> entries;
    ListShape shape;
    std::vector<std::size_t> lines;
};
FileList fileList(const check::WordList& list);

} // namespace quillora::wordlist
