// The reply codec of the reader helper (see jet/protocol.h), on the wire form
// of sys/wire.h. The decoder reads bytes from a child process that a hostile
// database may have taken over, so every count it reads is checked against the
// bytes that remain before anything is allocated for it.

#include "jet/protocol.h"

#include "sys/wire.h"

#include <type_traits>

namespace quillora::jet {

namespace detail {

namespace {

constexpr char magic[] = "QJR1";
constexpr char endMark[] = "QEND";

// A reply that is cut short or is not a frame at all, as opposed to the Error a
// well-formed reply carries.
class MalformedReply final : public Error {
public:
    using Error::Error;
};

[[noreturn]] void malformed(const std::string& path) {
    throw MalformedReply(ErrorCode::ReaderFailed, "读取数据库文件" + sys::inQuotes(path) +
                                                      "时，读取程序返回的数据不完整或无法识别。");
}

using sys::wire::malformed;

void decode(std::string_view reply, RowSink& sink) {
    sys::wire::Cursor c(reply);
    c.expect(std::string_view(magic, 4));
    const auto status = c.u8();
    if (status == 1) {
        const auto code = c.u32();
        std::string message(c.bytes());
        c.expect(std::string_view(endMark, 4));
        c.expectEnd();
        // A message is a C string (what()): a NUL in it cannot come from the encoder.
        if (code > static_cast<std::uint32_t>(lastErrorCode) ||
            message.find('\0') != std::string::npos)
            malformed();
        throw Error(static_cast<ErrorCode>(code), message);
    }
    if (status != 0)
        malformed();
    const auto ncols = c.count(4);
    std::vector<std::string> columns;
    for (std::uint32_t i = 0; i < ncols; ++i)
        columns.emplace_back(c.bytes());
    const auto nrows = c.u64();
    // Every cell takes at least one byte: a row count the reply cannot hold is garbage.
    if (ncols == 0 ? nrows > c.left() : nrows > c.left() / ncols)
        malformed();
    sink.begin(columns, nrows);
    std::vector<ValueView> cells(ncols);
    for (std::uint64_t i = 0; i < nrows; ++i) {
        for (auto& cell : cells) {
            switch (c.u8()) {
            case 0:
                cell = std::monostate{};
                break;
            case 1:
                cell = static_cast<std::int64_t>(c.u64());
                break;
            case 2:
                cell = c.f64();
                break;
            case 3:
                cell = c.bytes();
                break;
            default:
                malformed();
            }
        }
        sink.row(cells);
    }
    c.expect(std::string_view(endMark, 4));
    c.expectEnd();
}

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
    sys::wire::Writer w(s);
    w.raw(std::string_view(magic, 4));
    w.u8(0);
    w.u32(static_cast<std::uint32_t>(result.columns.size()));
    for (const auto& c : result.columns)
        w.bytes(c);
    w.u64(result.rows.size());
    for (const auto& row : result.rows) {
        for (const auto& v : row) {
            if (const auto* i = std::get_if<std::int64_t>(&v)) {
                w.u8(1);
                w.u64(static_cast<std::uint64_t>(*i));
            } else if (const auto* d = std::get_if<double>(&v)) {
                w.u8(2);
                w.f64(*d);
            } else if (const auto* t = std::get_if<std::string>(&v)) {
                w.u8(3);
                w.bytes(*t);
            } else {
                w.u8(0);
            }
        }
    }
    w.raw(std::string_view(endMark, 4));
    return s;
}

std::string encodeError(const Error& error) {
    std::string s;
    sys::wire::Writer w(s);
    w.raw(std::string_view(magic, 4));
    w.u8(1);
    w.u32(static_cast<std::uint32_t>(error.code()));
    w.bytes(error.what());
    w.raw(std::string_view(endMark, 4));
    return s;
}

void decodeReply(std::string_view reply, const std::string& path, RowSink& sink) {
    try {
        decode(reply, sink);
    } catch (const sys::wire::Malformed&) {
        malformed(path);
    }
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
