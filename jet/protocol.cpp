// The reply codec of the reader helper (see jet/protocol.h). The decoder reads
// bytes from a child process that a hostile database may have taken over, so
// every count it reads is checked against the bytes that remain before anything
// is allocated for it.

#include "jet/protocol.h"

#include <cstring>
#include <type_traits>

namespace quillora::jet {

namespace detail {

namespace {

constexpr char magic[] = "QJR1";
constexpr char endMark[] = "QEND";

void put32(std::string& s, std::uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    s.append(b, 4);
}
void put64(std::string& s, std::uint64_t v) {
    put32(s, static_cast<std::uint32_t>(v));
    put32(s, static_cast<std::uint32_t>(v >> 32));
}
void putBytes(std::string& s, std::string_view b) {
    put32(s, static_cast<std::uint32_t>(b.size()));
    s += b;
}

// A reply that is cut short or is not a frame at all, as opposed to the Error a
// well-formed reply carries.
class MalformedReply final : public Error {
public:
    using Error::Error;
};

class Cursor {
public:
    Cursor(std::string_view data, const std::string& path) : d_(data), path_(path) {}
    [[noreturn]] void bad() const {
        throw MalformedReply(ErrorCode::ReaderFailed,
                             "读取数据库文件" + inQuotes(path_) +
                                 "时，读取程序返回的数据不完整或无法识别。");
    }
    std::size_t left() const { return d_.size() - p_; }
    std::string_view take(std::size_t n) {
        if (left() < n)
            bad();
        auto r = d_.substr(p_, n);
        p_ += n;
        return r;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
    std::uint64_t uint(int bytes) {
        auto b = take(static_cast<std::size_t>(bytes));
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
        return v;
    }
    std::string_view bytes() { return take(uint(4)); }

private:
    std::string_view d_;
    const std::string& path_;
    std::size_t p_ = 0;
};

} // namespace

std::string encodeResult(const ResultSet& result) {
    // The exact size first: one allocation for replies of any size.
    std::size_t size = 4 + 1 + 4 + 8 + 4;
    for (const auto& c : result.columns)
        size += 4 + c.size();
    for (const auto& row : result.rows)
        for (const auto& v : row) {
            if (const auto* t = std::get_if<std::string>(&v))
                size += 1 + 4 + t->size();
            else
                size += isNull(v) ? 1 : 1 + 8;
        }
    std::string s;
    s.reserve(size);
    s.append(magic, 4);
    s += '\0';
    put32(s, static_cast<std::uint32_t>(result.columns.size()));
    for (const auto& c : result.columns)
        putBytes(s, c);
    put64(s, result.rows.size());
    for (const auto& row : result.rows) {
        for (const auto& v : row) {
            if (const auto* i = std::get_if<std::int64_t>(&v)) {
                s += '\1';
                put64(s, static_cast<std::uint64_t>(*i));
            } else if (const auto* d = std::get_if<double>(&v)) {
                s += '\2';
                std::uint64_t bits = 0;
                std::memcpy(&bits, d, sizeof bits);
                put64(s, bits);
            } else if (const auto* t = std::get_if<std::string>(&v)) {
                s += '\3';
                putBytes(s, *t);
            } else {
                s += '\0';
            }
        }
    }
    s.append(endMark, 4);
    return s;
}

std::string encodeError(const Error& error) {
    std::string s(magic, 4);
    s += '\1';
    put32(s, static_cast<std::uint32_t>(error.code()));
    putBytes(s, error.what());
    s.append(endMark, 4);
    return s;
}

void decodeReply(std::string_view reply, const std::string& path, RowSink& sink) {
    Cursor c(reply, path);
    if (c.take(4) != std::string_view(magic, 4))
        c.bad();
    const auto status = c.u8();
    if (status == 1) {
        const auto code = c.uint(4);
        std::string message(c.bytes());
        // A message is a C string (what()): a NUL in it cannot come from the encoder.
        if (c.take(4) != std::string_view(endMark, 4) || c.left() != 0 ||
            code > static_cast<std::uint64_t>(lastErrorCode) ||
            message.find('\0') != std::string::npos)
            c.bad();
        throw Error(static_cast<ErrorCode>(code), message);
    }
    if (status != 0)
        c.bad();
    const auto ncols = c.uint(4);
    if (ncols > c.left() / 4)
        c.bad();
    std::vector<std::string> columns;
    for (std::uint64_t i = 0; i < ncols; ++i)
        columns.emplace_back(c.bytes());
    const auto nrows = c.uint(8);
    // Every cell takes at least one byte: a row count the reply cannot hold is garbage.
    if (ncols == 0 ? nrows > c.left() : nrows > c.left() / ncols)
        c.bad();
    sink.begin(columns, nrows);
    std::vector<ValueView> cells(ncols);
    for (std::uint64_t i = 0; i < nrows; ++i) {
        for (auto& cell : cells) {
            switch (c.u8()) {
            case 0:
                cell = std::monostate{};
                break;
            case 1:
                cell = static_cast<std::int64_t>(c.uint(8));
                break;
            case 2: {
                const std::uint64_t bits = c.uint(8);
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                cell = d;
                break;
            }
            case 3:
                cell = c.bytes();
                break;
            default:
                c.bad();
            }
        }
        sink.row(cells);
    }
    if (c.take(4) != std::string_view(endMark, 4) || c.left() != 0)
        c.bad();
}

ResultSet decodeReply(std::string_view reply, const std::string& path) {
    struct Collect final : RowSink {
        ResultSet result;
        void begin(const std::vector<std::string>& columns, std::uint64_t rowCount) override {
            result.columns = columns;
            result.rows.reserve(rowCount);
        }
        void row(std::span<const ValueView> cells) override {
            Row& row = result.rows.emplace_back();
            row.reserve(cells.size());
            for (const ValueView& cell : cells)
                std::visit(
                    [&row](const auto& v) {
                        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>)
                            row.emplace_back(std::string(v));
                        else
                            row.emplace_back(v);
                    },
                    cell);
        }
    } collect;
    decodeReply(reply, path, collect);
    return std::move(collect.result);
}

bool replyComplete(std::string_view reply) {
    struct Skip final : RowSink {
        void begin(const std::vector<std::string>&, std::uint64_t) override {}
        void row(std::span<const ValueView>) override {}
    } skip;
    try {
        decodeReply(reply, {}, skip);
    } catch (const MalformedReply&) {
        return false;
    } catch (const Error&) {
        // A whole reply carrying the helper's error.
    }
    return true;
}

} // namespace detail

} // namespace quillora::jet
