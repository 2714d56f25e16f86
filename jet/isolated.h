#pragma once

#include "jet/reader.h"
#include "sys/sha256.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::jet {

namespace detail {
class Snapshot;
}

// A SHA-256 digest, and that of `bytes`.
using sys::Digest;
using sys::sha256;

// A private copy of a database file taken by this process (a sealed memory
// file, see detail::Snapshot) with the SHA-256 of its bytes: a caller that has
// the rows of the same bytes already can tell without having them parsed, and
// IsolatedReader::runQueryUnlessKnown has the helper parse exactly these bytes.
class DatabaseCopy {
public:
    // Throws Error as the reader does for the file (FileMissing,
    // FileUnreadable, Busy while it keeps changing during the copy).
    explicit DatabaseCopy(const std::string& path);
    ~DatabaseCopy();
    DatabaseCopy(const DatabaseCopy&) = delete;
    DatabaseCopy& operator=(const DatabaseCopy&) = delete;

    const std::string& path() const { return path_; }
    const Digest& digest() const { return digest_; }
    // Whether the file at path() is still the version copied.
    bool current() const;
    // The copy's name for another process of this user: /proc/PID/fd/N.
    std::string name() const;

private:
    std::string path_;
    std::unique_ptr<detail::Snapshot> snapshot_;
    Digest digest_{};
};

// Reads databases in a child process (the helper executable `quillora-jetread`),
// so that a damaged file that crashes or hangs libmdb becomes an Error and the
// calling program carries on. The password travels to the child on its standard
// input, never on its command line.
class IsolatedReader {
public:
    // How long one read may take: a word list reads in well under a second
    // (65,000 words in about 0.3 s); a file that keeps the reader busy longer is
    // damaged or on a stalled mount, and whoever waits must be told. Every
    // reader of the program uses it (the window, the workbench, the tools).
    static constexpr std::chrono::milliseconds defaultTimeout{10'000};

    // `helperPath` empty: the helper beside the running executable.
    explicit IsolatedReader(std::string helperPath = {},
                            std::chrono::milliseconds timeout = defaultTimeout);

    ResultSet readTable(const std::string& path, const std::string& table,
                        const std::vector<std::string>& columns, const OpenOptions& options) const;
    // `optionalColumns`: read as well when the table has them (see jet::runQuery);
    // the result's column names tell which it had. All in the same single read.
    ResultSet runQuery(const std::string& path, std::string_view sql, const OpenOptions& options,
                       const std::vector<std::string>& optionalColumns = {}) const;
    // The same, handing the rows to `sink` instead of collecting them.
    void runQuery(const std::string& path, std::string_view sql, const OpenOptions& options,
                  RowSink& sink, const std::vector<std::string>& optionalColumns = {}) const;

    // The query on a copy of the file taken here (DatabaseCopy), unless
    // `known`, handed the copy first, says the caller holds the rows of its
    // bytes already: then false, and `sink` gets nothing. Otherwise the helper
    // reads the copy, not the file as it is by then, and hands `sink` the rows:
    // true. A copy that reads as empty or damaged while the file has changed
    // since (caught half rewritten) is taken again, as jet::readTable does.
    bool runQueryUnlessKnown(const std::string& path, std::string_view sql,
                             const OpenOptions& options, RowSink& sink,
                             const std::vector<std::string>& optionalColumns,
                             const std::function<bool(const DatabaseCopy&)>& known) const;

    // jet::describeDatabase in the helper.
    ResultSet describeDatabase(const std::string& path, const std::string& table,
                               const OpenOptions& options) const;

    const std::string& helperPath() const { return helperPath_; }

private:
    std::string helperPath_;
    std::chrono::milliseconds timeout_;
};

} // namespace quillora::jet
