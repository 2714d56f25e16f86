/*
 * Makes each piece of benchmark material on first request and keeps it until the process ends, in
 * static maps keyed by the sizes asked for. The requests build on one another: an editor-form text
 * comes from the plain text, and both that text and the database file come from the cached word
 * list of the same size. The references handed out stay valid while more sizes are added, because
 * std::map does not move its entries.
 */
#include "bench/material.h"

#include "jet/writer.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quillora::bench {

namespace {

class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillora-bench-XXXXXX");
        // mkdtemp replaces the X's in place, so the buffer must be writable and holds the real
        // name only after the call.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary directory");
        path_ = pattern;
    }
    ~ScratchDirectory() {
        // The error_code overload reports a failed removal instead of throwing, which in a
        // destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& scratch() {
    // Built on the first call, so a run that asks for no database creates no directory.
    static const ScratchDirectory dir;
    return dir.path();
}

} // namespace

const std::vector<std::u16string>& words(std::size_t count) {
    static std::map<std::size_t, std::vector<std::u16string>> cache;
    auto it = cache.find(count);
    if (it == cache.end())
        it = cache.emplace(count, makeWords(count)).first;
    return it->second;
}

const std::u16string& text(std::size_t bytes, std::size_t listSize) {
    static std::map<std::pair<std::size_t, std::size_t>, std::u16string> cache;
    const auto key = std::make_pair(bytes, listSize);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, makeText(bytes, words(listSize))).first;
    return it->second;
}

const std::u16string& documentText(std::size_t bytes, std::size_t listSize) {
    static std::map<std::pair<std::size_t, std::size_t>, std::u16string> cache;
    const auto key = std::make_pair(bytes, listSize);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, editorForm(text(bytes, listSize))).first;
    return it->second;
}

void writeWordDatabase(const std::string& path, const std::vector<std::u16string>& list,
                       const std::string& password) {
    jet::TableDef table{
        "wjck", {{"bh", jet::ColumnType::Long, 0}, {"mc", jet::ColumnType::Text, 255}}, {}};
    table.rows.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        table.rows.push_back(
            {jet::Value(static_cast<std::int64_t>(i + 1)), jet::Value(toUtf8(list[i]))});
    jet::writeDatabase(path, {table}, password);
}

const std::string& database(std::size_t count) {
    static std::map<std::size_t, std::string> cache;
    auto it = cache.find(count);
    if (it == cache.end()) {
        std::string path = scratch() + "/words-" + std::to_string(count) + ".mdb";
        writeWordDatabase(path, words(count));
        // Cached only once the file is written: if the writer throws, no entry is left and the
        // next call tries again.
        it = cache.emplace(count, std::move(path)).first;
    }
    return it->second;
}

} // namespace quillora::bench
