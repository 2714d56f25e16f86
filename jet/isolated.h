#pragma once

#include "jet/reader.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::jet {

// Reads databases in a child process (the helper executable `quillora-jetread`),
// so that a damaged file that crashes or hangs libmdb becomes an Error and the
// calling program carries on. The password travels to the child on its standard
// input, never on its command line.
class IsolatedReader {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{30'000};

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

    // jet::describeDatabase in the helper.
    ResultSet describeDatabase(const std::string& path, const std::string& table,
                               const OpenOptions& options) const;

    const std::string& helperPath() const { return helperPath_; }

private:
    std::string helperPath_;
    std::chrono::milliseconds timeout_;
};

} // namespace quillora::jet
