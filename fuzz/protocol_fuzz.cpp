// Feeds mutated helper replies to the reply decoder, and round-trips results and
// errors built from the same bytes. A reply either decodes or throws jet::Error;
// a reply that decodes is exactly what the encoder makes of the result; what the
// encoder makes decodes back to the same values. Anything else (crashes, other
// exceptions, reads out of bounds, allocations beyond -malloc_limit_mb) is a
// finding.

#include "jet/error.h"
#include "jet/protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <string_view>

using namespace quillora::jet;

namespace {

const std::string path = "/fuzz/db.mdb";

[[noreturn]] void finding(const char* what) {
    __builtin_fprintf(stderr, "protocol_fuzz: %s\n", what);
    __builtin_trap();
}

// Checks what the streaming decoder hands over: the row count it announces is
// backed by the reply (every cell takes a byte), every row has one cell per column.
class CheckingSink final : public RowSink {
public:
    explicit CheckingSink(std::size_t replySize) : replySize_(replySize) {}
    void begin(const std::vector<std::string>& columns, std::uint64_t rowCount) override {
        columns_ = columns.size();
        if (columns_ != 0 && rowCount > replySize_ / columns_)
            finding("announced more rows than the reply can hold");
    }
    void row(std::span<const ValueView> cells) override {
        if (cells.size() != columns_)
            finding("row with a cell count other than the column count");
    }

private:
    std::size_t replySize_;
    std::size_t columns_ = 0;
};

bool sameValue(const Value& a, const Value& b) {
    if (a.index() != b.index())
        return false;
    if (const auto* d = std::get_if<double>(&a)) {
        // Bit for bit: NaN payloads and the sign of zero cross the boundary too.
        const double e = std::get<double>(b);
        return std::memcmp(d, &e, sizeof e) == 0;
    }
    return a == b;
}

void decodeArbitrary(std::string_view reply) {
    try {
        const ResultSet result = detail::decodeReply(reply, path);
        if (detail::encodeResult(result) != reply)
            finding("accepted a reply the encoder does not make of its result");
        if (!detail::replyComplete(reply))
            finding("decoded a reply replyComplete calls incomplete");
    } catch (const Error& e) {
        if (detail::replyComplete(reply) && detail::encodeError(e) != reply)
            finding("the error of a complete reply does not encode back to it");
    }
    CheckingSink sink(reply.size());
    try {
        detail::decodeReply(reply, path, sink);
    } catch (const Error&) {
    }
}

ResultSet resultFrom(FuzzedDataProvider& in) {
    ResultSet result;
    const auto columns = in.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t i = 0; i < columns; ++i)
        result.columns.push_back(in.ConsumeRandomLengthString(24));
    // A result without columns has no rows to carry.
    const auto rows = columns == 0 ? 0 : in.ConsumeIntegralInRange<std::size_t>(0, 12);
    for (std::size_t r = 0; r < rows; ++r) {
        Row& row = result.rows.emplace_back();
        for (std::size_t c = 0; c < columns; ++c) {
            switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
                row.emplace_back();
                break;
            case 1:
                row.emplace_back(in.ConsumeIntegral<std::int64_t>());
                break;
            case 2: {
                const auto bits = in.ConsumeIntegral<std::uint64_t>();
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                row.emplace_back(d);
                break;
            }
            default:
                row.emplace_back(in.ConsumeRandomLengthString(48));
            }
        }
    }
    return result;
}

void roundTrip(FuzzedDataProvider& in) {
    const ResultSet result = resultFrom(in);
    const std::string encoded = detail::encodeResult(result);
    const ResultSet back = detail::decodeReply(encoded, path);
    if (back.columns != result.columns || back.rows.size() != result.rows.size())
        finding("result does not round-trip (shape)");
    for (std::size_t r = 0; r < back.rows.size(); ++r) {
        if (back.rows[r].size() != result.rows[r].size())
            finding("result does not round-trip (row width)");
        for (std::size_t c = 0; c < back.rows[r].size(); ++c)
            if (!sameValue(back.rows[r][c], result.rows[r][c]))
                finding("result does not round-trip (value)");
    }
    // A reply cut short anywhere is incomplete and undecodable.
    const auto cut = in.ConsumeIntegralInRange<std::size_t>(0, encoded.size() - 1);
    const std::string_view prefix = std::string_view(encoded).substr(0, cut);
    if (detail::replyComplete(prefix))
        finding("a cut reply counts as complete");

    const auto code = static_cast<ErrorCode>(
        in.ConsumeIntegralInRange<int>(0, static_cast<int>(ErrorCode::InvalidData)));
    // Messages are C strings (what()): a NUL ends one.
    const Error original(code, in.ConsumeRandomLengthString(64));
    try {
        (void)detail::decodeReply(detail::encodeError(original), path);
        finding("an error reply decoded as a result");
    } catch (const Error& e) {
        if (e.code() != code || std::string_view(e.what()) != original.what())
            finding("error does not round-trip");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    decodeArbitrary(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider in(data, size);
    roundTrip(in);
    return 0;
}
