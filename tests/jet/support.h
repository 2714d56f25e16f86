#pragma once

// Shared helpers of the database layer tests: a fresh temporary directory per
// test, file builders and value shorthands.

#include "jet/error.h"
#include "jet/isolated.h"
#include "jet/reader.h"
#include "tests/support/files.h"
#include "tests/support/helper_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quillora::jet::test {

inline std::string corpus(const std::string& name) {
    return std::string(QUILLORA_CORPUS_DIR) + "/" + name;
}

inline IsolatedReader helper(std::chrono::milliseconds timeout = IsolatedReader::defaultTimeout) {
    return IsolatedReader(quillora::testing::helpers::jetread, timeout);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh temporary directory for each test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return temp_.file(name); }

    testsupport::TempDir temp_;
    std::filesystem::path dir_{temp_.path()};
};

inline Value I(std::int64_t v) {
    return v;
}
inline Value D(double v) {
    return v;
}
inline Value T(const std::string& v) {
    return v;
}
inline const Value N{};

// Runs `f`, which must throw jet::Error, and returns it.
template <typename F> Error errorOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no jet::Error thrown";
    return Error(ErrorCode::InvalidData, "");
}

} // namespace quillora::jet::test

namespace quillora::jet::test {

// Values rendered for readable comparisons: NULL, 42, 1.5r, "text".
inline std::string render(const Value& v) {
    if (isNull(v))
        return "NULL";
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        std::ostringstream s;
        s.precision(17);
        s << *d << 'r';
        return s.str();
    }
    return '"' + std::get<std::string>(v) + '"';
}

inline std::string render(const Row& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i)
        line += (i == 0 ? "" : "|") + render(row[i]);
    return line;
}

inline std::vector<std::string> render(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(render(row));
    return out;
}

} // namespace quillora::jet::test
