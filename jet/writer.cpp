// Writes small Jet 4 (.mdb) files: page 0 with the database password, a minimal
// MSysObjects catalog, and user tables of Long, Text and Memo columns without
// indexes. The file is built in memory page by page and then written atomically.
//
// Page plan:
//   0            database definition page (RC4-obscured block, password, creation date)
//   1            first page of usage-map rows (more map pages, if needed, at the end)
//   2            TDEF of MSysObjects (both libmdb and mdb-reader start from page 2)
//   3 .. 2+T     one TDEF per user table
//   then         data pages of MSysObjects (the catalog rows)
//   then         LVAL pages (memo values that do not stay inside their row)
//   then         data pages of each user table, contiguous per table
//   then         further usage-map pages (only for very large maps)
#include "jet/writer.h"

#include "jet/error.h"
#include "jet/rc4.h"
#include "sys/file.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillora::jet {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t pageSize = 4096;
constexpr std::size_t dataPageHeaderSize = 14; // before the row offset table
constexpr std::size_t maxRowSize = 4060;       // what Access itself keeps a row below
constexpr std::size_t maxRowsPerPage = 255;    // row pointers carry an 8-bit row number
constexpr std::size_t maxPasswordUnits = 20;
constexpr std::size_t maxNameUnits = 64;
constexpr std::size_t maxColumns = 255;
constexpr std::size_t memoHeaderSize = 12;
constexpr std::size_t maxMemoBytes = 0xFFFFFF;  // the memo length field has 24 bits
constexpr std::size_t singleLvalMax = 4000;     // longer memos become chains of LVAL rows
constexpr std::size_t lvalPieceSize = 4000;     // text bytes per row of a chain
constexpr std::size_t minMapBitmap = 64;        // Access's own usage-map bitmap size
constexpr std::size_t maxMapBitmap = 4000;      // keeps a usage-map row inside one page
constexpr std::uint32_t lvalOwner = 0x4C41564C; // "LVAL"
constexpr std::uint32_t tablesContainerId = 0x0F000001;
constexpr std::uint16_t generalSortOrder = 0x0409;
constexpr std::uint32_t jetMagic = 1625; // written by Access in TDEFs and column entries

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void append16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes utf16le(const std::u16string& s) {
    Bytes out;
    out.reserve(s.size() * 2);
    for (char16_t c : s)
        append16(out, c);
    return out;
}

std::string hex4(char16_t c) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "U+";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(digits[(c >> shift) & 0xF]);
    return out;
}

// Where a value sits, for error messages: 表“t”第 n 行“c”列.
struct CellPlace {
    const std::string& table;
    std::size_t row; // 0-based
    const std::string& column;
    std::string text() const {
        return "表" + sys::inQuotes(table) + "第 " + std::to_string(row + 1) + " 行" +
               sys::inQuotes(column) + "列";
    }
};

// Text as it will be stored, or why it cannot be (a phrase for messages).
struct CheckedText {
    std::u16string units;
    std::optional<std::string> problem;
};

// A Jet 4 text value is stored as plain UTF-16LE, except that a value beginning
// with U+FEFF would start with the bytes FF FE, which every reader takes for the
// marker of "compressed" text. Such a value is written in the compressed form
// instead: FF FE, a 00 byte that switches to two-byte mode, then UTF-16LE. In that
// mode a 00 byte at a character boundary switches back, so the form cannot hold a
// character whose low byte is 00 (U+0100, U+4E00, ...); those values are refused.
CheckedText checkText(std::string_view utf8, std::size_t maxLength) {
    auto units = sys::utf8::toUtf16(utf8);
    if (!units)
        return {{}, "不是有效的 UTF-8"};
    if (units->find(u'\0') != std::u16string::npos)
        return {{}, "含有空字符（U+0000），无法保存"};
    if (units->size() > maxLength)
        return {{}, lengthOverLimit(*units, maxLength)};
    if (!units->empty() && units->front() == 0xFEFF) {
        for (char16_t c : *units) {
            if ((c & 0xFF) == 0)
                return {{},
                        "以 U+FEFF（字节顺序标记）开头，又含有低字节为零的字符 " + hex4(c) +
                            "，Jet 数据库无法原样保存这样的文本"};
        }
    }
    return {std::move(*units), std::nullopt};
}

Bytes encodeTextValue(const std::u16string& s) {
    if (s.empty() || s.front() != 0xFEFF)
        return utf16le(s);
    Bytes out{0xFF, 0xFE, 0x00};
    Bytes rest = utf16le(s);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Bytes textValue(const Value& v, const CellPlace& place, std::size_t maxLength) {
    const auto* s = std::get_if<std::string>(&v);
    if (!s)
        throw Error(ErrorCode::InvalidData, place.text() + "需要文本值。");
    CheckedText checked = checkText(*s, maxLength);
    if (checked.problem)
        throw Error(ErrorCode::InvalidData, place.text() + "的文本" + *checked.problem + "。");
    return encodeTextValue(checked.units);
}

// ---------------------------------------------------------------------------
// Tables as stored

enum class StoredType : std::uint8_t { Integer = 3, Long = 4, Text = 10, Ole = 11, Memo = 12 };

struct StoredColumn {
    std::u16string name;
    StoredType type = StoredType::Text;
    std::uint16_t length = 0; // bytes: fixed size, or 2 × characters for Text; 0 for Memo/OLE
    bool fixed = false;
    std::uint16_t fixedOffset = 0;
    std::uint16_t varIndex = 0;
};

struct StoredTable {
    std::u16string name;
    bool system = false;
    std::vector<StoredColumn> columns;
    std::size_t fixedSize = 0;
    std::size_t varCount = 0;
    std::uint32_t rowCount = 0;
    std::uint32_t tdefPage = 0;
    std::vector<std::uint32_t> dataPages;
    std::uint32_t usageMap = 0; // (page << 8) | row
    std::uint32_t freeMap = 0;

    void addColumn(std::u16string columnName, StoredType type, std::uint16_t length) {
        StoredColumn c;
        c.name = std::move(columnName);
        c.type = type;
        c.length = length;
        c.fixed = type == StoredType::Integer || type == StoredType::Long;
        if (c.fixed) {
            c.fixedOffset = static_cast<std::uint16_t>(fixedSize);
            fixedSize += length;
        } else {
            c.varIndex = static_cast<std::uint16_t>(varCount++);
        }
        columns.push_back(std::move(c));
    }
};

// A cell ready to be placed in a row: absent (NULL) or its stored bytes.
struct Cell {
    bool present = false;
    Bytes bytes;
};

std::size_t rowSize(const StoredTable& t, const std::vector<Cell>& cells) {
    std::size_t size = 2 + t.fixedSize + (t.columns.size() + 7) / 8;
    if (t.varCount > 0)
        size += 2 + 2 * t.varCount + 2;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!t.columns[i].fixed && cells[i].present)
            size += cells[i].bytes.size();
    }
    return size;
}

// Jet 4 row: column count, fixed area, variable values, then (read from the end)
// null mask, variable column count, variable offsets and the end-of-data offset.
Bytes buildRow(const StoredTable& t, const std::vector<Cell>& cells) {
    Bytes row;
    row.reserve(rowSize(t, cells));
    append16(row, static_cast<std::uint32_t>(t.columns.size()));
    row.resize(2 + t.fixedSize, 0);
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const StoredColumn& c = t.columns[i];
        if (c.fixed && cells[i].present)
            std::copy(cells[i].bytes.begin(), cells[i].bytes.end(),
                      row.begin() + 2 + c.fixedOffset);
    }
    std::vector<std::uint16_t> offsets(t.varCount + 1);
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const StoredColumn& c = t.columns[i];
        if (c.fixed)
            continue;
        offsets[c.varIndex] = static_cast<std::uint16_t>(row.size());
        if (cells[i].present)
            row.insert(row.end(), cells[i].bytes.begin(), cells[i].bytes.end());
    }
    if (t.varCount > 0) {
        append16(row, static_cast<std::uint32_t>(row.size()));
        for (std::size_t v = t.varCount; v-- > 0;)
            append16(row, offsets[v]);
        append16(row, static_cast<std::uint32_t>(t.varCount));
    }
    Bytes mask((t.columns.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].present)
            mask[i / 8] = static_cast<std::uint8_t>(mask[i / 8] | (1u << (i % 8)));
    }
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

// ---------------------------------------------------------------------------
// Pages

class FileImage {
public:
    std::uint32_t allocate() {
        pages_.emplace_back();
        return static_cast<std::uint32_t>(pages_.size() - 1);
    }
    Bytes& page(std::uint32_t n) { return pages_[n]; }
    const std::vector<Bytes>& pages() const { return pages_; }

private:
    std::vector<Bytes> pages_;
};

// Packs rows into data pages (rows from the end of the page towards the front,
// row offsets after the 14-byte header), taking new pages from `newPage`.
class RowPacker {
public:
    RowPacker(std::uint32_t owner, std::function<std::uint32_t()> newPage)
        : owner_(owner), newPage_(std::move(newPage)) {}

    std::uint32_t add(Bytes row) {
        const std::size_t need = row.size() + 2;
        if (pages_.empty() || pages_.back().used + need > pageSize ||
            pages_.back().rows.size() >= maxRowsPerPage)
            pages_.push_back(Page{newPage_(), {}, dataPageHeaderSize});
        Page& p = pages_.back();
        p.used += need;
        p.rows.push_back(std::move(row));
        return (p.number << 8) | static_cast<std::uint32_t>(p.rows.size() - 1);
    }

    Bytes& row(std::uint32_t pointer) {
        for (Page& p : pages_) {
            if (p.number == pointer >> 8)
                return p.rows[pointer & 0xFF];
        }
        throw std::logic_error("row pointer of another packer");
    }

    // Writes the pages into `file`; returns their numbers in order.
    std::vector<std::uint32_t> finish(FileImage& file) {
        std::vector<std::uint32_t> numbers;
        for (const Page& p : pages_) {
            Bytes& out = file.page(p.number);
            out.assign(pageSize, 0);
            out[0] = 0x01;
            out[1] = 0x01;
            put32(out, 4, owner_);
            put16(out, 12, static_cast<std::uint32_t>(p.rows.size()));
            std::size_t end = pageSize;
            for (std::size_t i = 0; i < p.rows.size(); ++i) {
                const std::size_t start = end - p.rows[i].size();
                std::copy(p.rows[i].begin(), p.rows[i].end(), out.begin() + start);
                put16(out, dataPageHeaderSize + 2 * i, static_cast<std::uint32_t>(start));
                end = start;
            }
            put16(out, 2, static_cast<std::uint32_t>(pageSize - p.used));
            numbers.push_back(p.number);
        }
        pages_.clear();
        return numbers;
    }

private:
    struct Page {
        std::uint32_t number;
        std::vector<Bytes> rows;
        std::size_t used;
    };
    std::uint32_t owner_;
    std::function<std::uint32_t()> newPage_;
    std::vector<Page> pages_;
};

// A type 0 usage map: 0x00, the first page it covers, then one bit per page.
Bytes usageMapRow(const std::vector<std::uint32_t>& pages, const std::string& tableName) {
    const std::uint32_t first = pages.empty() ? 0 : pages.front();
    const std::uint32_t last = pages.empty() ? 0 : pages.back();
    const std::size_t bitmap = std::max<std::size_t>(minMapBitmap, (last - first) / 8 + 1);
    if (bitmap > maxMapBitmap)
        throw Error(ErrorCode::InvalidData, "表" + sys::inQuotes(tableName) + "的数据超过 " +
                                                std::to_string(maxMapBitmap * 8) + " 页（约 " +
                                                std::to_string(maxMapBitmap * 8 * pageSize >> 20) +
                                                " MB），超出本程序能写入的大小。");
    Bytes row{0x00};
    append32(row, first);
    row.resize(5 + bitmap, 0);
    for (std::uint32_t p : pages) {
        const std::uint32_t bit = p - first;
        row[5 + bit / 8] = static_cast<std::uint8_t>(row[5 + bit / 8] | (1u << (bit % 8)));
    }
    return row;
}

std::size_t definitionSize(const StoredTable& t) {
    std::size_t size = 63 + 25 * t.columns.size() + 2;
    for (const StoredColumn& c : t.columns)
        size += 2 + 2 * c.name.size();
    return size;
}

Bytes tdefPage(const StoredTable& t) {
    Bytes p(pageSize, 0);
    p[0] = 0x02;
    p[1] = 0x01;
    put32(p, 12, jetMagic);
    put32(p, 16, t.rowCount);
    p[24] = 1;
    p[40] = t.system ? 0x53 : 0x4E;
    const auto columns = static_cast<std::uint32_t>(t.columns.size());
    put16(p, 41, columns);
    put16(p, 43, static_cast<std::uint32_t>(t.varCount));
    put16(p, 45, columns);
    put32(p, 55, t.usageMap);
    put32(p, 59, t.freeMap);
    std::size_t pos = 63;
    for (std::size_t i = 0; i < t.columns.size(); ++i, pos += 25) {
        const StoredColumn& c = t.columns[i];
        p[pos] = static_cast<std::uint8_t>(c.type);
        put32(p, pos + 1, jetMagic);
        put16(p, pos + 5, static_cast<std::uint32_t>(i));
        put16(p, pos + 7, c.varIndex);
        put16(p, pos + 9, static_cast<std::uint32_t>(i));
        if (c.type == StoredType::Text || c.type == StoredType::Memo) {
            put16(p, pos + 11, generalSortOrder);
            p[pos + 16] = 0x01; // the "Unicode compression" property, as Access sets it
        }
        p[pos + 15] = static_cast<std::uint8_t>(0x02 | (c.fixed ? 0x01 : 0x00));
        put16(p, pos + 21, c.fixedOffset);
        put16(p, pos + 23, c.length);
    }
    for (const StoredColumn& c : t.columns) {
        put16(p, pos, static_cast<std::uint32_t>(2 * c.name.size()));
        pos += 2;
        for (char16_t ch : c.name) {
            put16(p, pos, ch);
            pos += 2;
        }
    }
    put16(p, pos, 0xFFFF); // end of the (empty) list of long-value usage maps
    pos += 2;
    put32(p, 8, static_cast<std::uint32_t>(pos));
    put16(p, 2, static_cast<std::uint32_t>(pageSize - pos));
    return p;
}

// Days since 1899-12-30, the OLE date Jet records as the creation date.
double oleNow() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return 25569.0 + static_cast<double>(seconds) / 86400.0;
}

Bytes headerPage(const std::u16string& password, double creationDate) {
    Bytes p(pageSize, 0);
    p[1] = 0x01;
    const char magic[] = "Standard Jet DB";
    std::copy(magic, magic + sizeof magic, p.begin() + 4);
    put32(p, 0x14, 1); // Jet 4
    // The block from 0x18 on, before obscuring.
    static constexpr std::uint8_t pattern[] = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0,
                                               3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
    std::copy(std::begin(pattern), std::end(pattern), p.begin() + 0x18);
    put16(p, 0x3C, 1252); // code page; Jet 4 text is UTF-16 anyway
    put32(p, 0x3E, 0);    // db_key 0: pages are not encoded
    // The password field holds the UTF-16LE password (zero-padded to 40 bytes)
    // XORed with the integer part of the creation date, repeated; no password
    // therefore stores the mask itself.
    const auto mask =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(creationDate)));
    for (std::size_t i = 0; i < 2 * maxPasswordUnits; ++i) {
        std::uint8_t byte = 0;
        if (i / 2 < password.size())
            byte = static_cast<std::uint8_t>(password[i / 2] >> (8 * (i % 2)));
        p[0x42 + i] = static_cast<std::uint8_t>(byte ^ (mask >> (8 * (i % 4))));
    }
    put16(p, 0x6E, generalSortOrder);
    std::uint64_t dateBits = 0;
    std::memcpy(&dateBits, &creationDate, sizeof dateBits);
    for (int i = 0; i < 8; ++i)
        p[0x72 + i] = static_cast<std::uint8_t>(dateBits >> (8 * i));
    rc4Apply(headerKey, std::span<std::uint8_t>(p.data() + 0x18, 128));
    return p;
}

// ---------------------------------------------------------------------------
// Checking the input

bool sameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// Object names as Access accepts them: 1..64 characters, no control characters,
// none of . ! ` [ ], not starting with a space.
std::u16string checkedName(const std::string& name, const std::string& what) {
    auto units = sys::utf8::toUtf16(name);
    if (!units)
        throw Error(ErrorCode::InvalidData, what + "不是有效的 UTF-8。");
    if (units->empty())
        throw Error(ErrorCode::InvalidData, what + "是空的。");
    if (units->size() > maxNameUnits)
        throw Error(ErrorCode::InvalidData, what + sys::inQuotes(name) + "太长：名称最多 " +
                                                std::to_string(maxNameUnits) + " 个字符。");
    const bool badChar = std::any_of(units->begin(), units->end(), [](char16_t c) {
        return c < 0x20 || c == 0x7F || c == u'.' || c == u'!' || c == u'`' || c == u'[' ||
               c == u']' || c == 0xFEFF;
    });
    if (badChar || units->front() == u' ')
        throw Error(ErrorCode::InvalidData,
                    what + sys::inQuotes(name) +
                        "不合法：名称不能以空格开头，也不能含有控制字符或 . ! ` [ ] 这些字符。");
    return std::move(*units);
}

StoredTable catalogTable() {
    StoredTable t;
    t.name = u"MSysObjects";
    t.system = true;
    t.addColumn(u"Id", StoredType::Long, 4);
    t.addColumn(u"ParentId", StoredType::Long, 4);
    t.addColumn(u"Name", StoredType::Text, 510);
    t.addColumn(u"Type", StoredType::Integer, 2);
    t.addColumn(u"Flags", StoredType::Long, 4);
    t.addColumn(u"LvProp", StoredType::Ole, 0);
    return t;
}

StoredTable storedTableFor(const TableDef& def) {
    StoredTable t;
    t.name = checkedName(def.name, "表名");
    if (def.columns.empty())
        throw Error(ErrorCode::InvalidData, "表" + sys::inQuotes(def.name) + "没有列。");
    if (def.columns.size() > maxColumns)
        throw Error(ErrorCode::InvalidData, "表" + sys::inQuotes(def.name) + "的列太多：最多 " +
                                                std::to_string(maxColumns) + " 列。");
    for (const ColumnDef& c : def.columns) {
        std::u16string name = checkedName(c.name, "表" + sys::inQuotes(def.name) + "的列名");
        for (const StoredColumn& other : t.columns) {
            if (sameNameIgnoringCase(other.name, name))
                throw Error(ErrorCode::InvalidData, "表" + sys::inQuotes(def.name) + "有两列都叫" +
                                                        sys::inQuotes(c.name) +
                                                        "（列名不区分大小写）。");
        }
        switch (c.type) {
        case ColumnType::Long:
            t.addColumn(std::move(name), StoredType::Long, 4);
            break;
        case ColumnType::Text:
            if (c.textLength < 1 || c.textLength > maxTextLength)
                throw Error(ErrorCode::InvalidData, "表" + sys::inQuotes(def.name) + "的文本列" +
                                                        sys::inQuotes(c.name) + "长度为 " +
                                                        std::to_string(c.textLength) +
                                                        "，文本列的长度必须在 1 到 " +
                                                        std::to_string(maxTextLength) + " 之间。");
            t.addColumn(std::move(name), StoredType::Text,
                        static_cast<std::uint16_t>(2 * c.textLength));
            break;
        case ColumnType::Memo:
            t.addColumn(std::move(name), StoredType::Memo, 0);
            break;
        }
    }
    if (definitionSize(t) > pageSize)
        throw Error(ErrorCode::InvalidData,
                    "表" + sys::inQuotes(def.name) + "的定义（列说明和列名）超过一页（" +
                        std::to_string(pageSize) + " 字节），请减少列数或缩短列名。");
    return t;
}

// The cell of one value of column `c`. A memo stays inline here, its 12-byte
// header (length, flag 0x80) followed by the text.
Cell valueCell(const Value& v, const ColumnDef& c, const CellPlace& place) {
    Cell cell;
    cell.present = true;
    switch (c.type) {
    case ColumnType::Long: {
        const auto* n = std::get_if<std::int64_t>(&v);
        if (!n)
            throw Error(ErrorCode::InvalidData, place.text() + "需要整数值。");
        if (*n < INT32_MIN || *n > INT32_MAX)
            throw Error(ErrorCode::InvalidData,
                        place.text() + "的值 " + std::to_string(*n) +
                            " 超出长整型的范围（-2147483648 到 2147483647）。");
        append32(cell.bytes, static_cast<std::uint32_t>(static_cast<std::int32_t>(*n)));
        break;
    }
    case ColumnType::Text:
        cell.bytes = textValue(v, place, static_cast<std::size_t>(c.textLength));
        break;
    case ColumnType::Memo: {
        Bytes text = textValue(v, place, SIZE_MAX);
        if (text.size() > maxMemoBytes)
            throw Error(ErrorCode::InvalidData,
                        place.text() + "的备注太长（" + std::to_string(text.size()) +
                            " 字节），备注最多 " + std::to_string(maxMemoBytes) + " 字节。");
        cell.bytes.resize(memoHeaderSize, 0);
        put32(cell.bytes, 0, static_cast<std::uint32_t>(text.size()) | 0x80000000u);
        cell.bytes.insert(cell.bytes.end(), text.begin(), text.end());
        break;
    }
    }
    return cell;
}

// Moves the text of an inline memo cell to LVAL rows, leaving its header.
void moveMemoOut(Cell& cell, RowPacker& lval) {
    Bytes& header = cell.bytes;
    Bytes text(header.begin() + memoHeaderSize, header.end());
    header.resize(memoHeaderSize);
    const auto length = static_cast<std::uint32_t>(text.size());
    if (text.size() <= singleLvalMax) {
        // One LVAL row holding the whole text (flag 0x40).
        put32(header, 0, length | 0x40000000u);
        put32(header, 4, lval.add(std::move(text)));
        return;
    }
    // A chain (flag 0x00): every LVAL row starts with the pointer to the next.
    std::vector<std::uint32_t> pointers;
    for (std::size_t at = 0; at < text.size(); at += lvalPieceSize) {
        const std::size_t n = std::min(lvalPieceSize, text.size() - at);
        Bytes piece(4, 0);
        piece.insert(piece.end(), text.begin() + at, text.begin() + at + n);
        pointers.push_back(lval.add(std::move(piece)));
    }
    for (std::size_t k = 0; k + 1 < pointers.size(); ++k)
        put32(lval.row(pointers[k]), 0, pointers[k + 1]);
    put32(header, 0, length);
    put32(header, 4, pointers.front());
}

// Turns the values of one row into cells; long memos go to LVAL rows.
std::vector<Cell> cellsFor(const StoredTable& t, const TableDef& def, std::size_t rowIndex,
                           RowPacker& lval) {
    const Row& values = def.rows[rowIndex];
    if (values.size() != t.columns.size())
        throw Error(ErrorCode::InvalidData, "表" + sys::inQuotes(def.name) + "第 " +
                                                std::to_string(rowIndex + 1) + " 行有 " +
                                                std::to_string(values.size()) + " 个值，但表有 " +
                                                std::to_string(t.columns.size()) + " 列。");
    std::vector<Cell> cells(values.size());
    std::vector<std::size_t> memos; // columns holding a memo value, still inline
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (isNull(values[i]))
            continue;
        const ColumnDef& c = def.columns[i];
        cells[i] = valueCell(values[i], c, CellPlace{def.name, rowIndex, c.name});
        if (c.type == ColumnType::Memo)
            memos.push_back(i);
    }
    // Move the longest memos out of the row until it fits.
    std::sort(memos.begin(), memos.end(), [&](std::size_t a, std::size_t b) {
        return cells[a].bytes.size() > cells[b].bytes.size();
    });
    for (std::size_t i : memos) {
        if (rowSize(t, cells) <= maxRowSize)
            break;
        moveMemoOut(cells[i], lval);
    }
    const std::size_t size = rowSize(t, cells);
    if (size > maxRowSize)
        throw Error(ErrorCode::InvalidData, "表" + sys::inQuotes(def.name) + "第 " +
                                                std::to_string(rowIndex + 1) + " 行的数据太长（" +
                                                std::to_string(size) + " 字节），一行最多 " +
                                                std::to_string(maxRowSize) + " 字节。");
    return cells;
}

std::u16string checkedPassword(const std::string& password) {
    auto units = sys::utf8::toUtf16(password);
    if (!units)
        throw Error(ErrorCode::InvalidData, "数据库密码不是有效的 UTF-8。");
    if (units->find(u'\0') != std::u16string::npos)
        throw Error(ErrorCode::InvalidData, "数据库密码不能含有空字符。");
    if (units->size() > maxPasswordUnits)
        throw Error(ErrorCode::InvalidData,
                    "数据库密码太长：" + unitLimit(*units, maxPasswordUnits) + "。");
    return std::move(*units);
}

// The stored form of each table, its name checked against the others and the
// catalog's.
std::vector<StoredTable> storedTables(const std::vector<TableDef>& tables,
                                      const StoredTable& catalog) {
    std::vector<StoredTable> stored;
    stored.reserve(tables.size());
    for (const TableDef& def : tables) {
        StoredTable t = storedTableFor(def);
        for (const StoredTable& other : stored) {
            if (sameNameIgnoringCase(other.name, t.name))
                throw Error(ErrorCode::InvalidData, "数据库中有两张表都叫" +
                                                        sys::inQuotes(def.name) +
                                                        "（表名不区分大小写）。");
        }
        if (sameNameIgnoringCase(catalog.name, t.name))
            throw Error(ErrorCode::InvalidData,
                        "表名" + sys::inQuotes(def.name) + "是 Jet 系统表的名称，不能使用。");
        stored.push_back(std::move(t));
    }
    return stored;
}

// The catalog's rows: MSysObjects itself, then one row per user table.
void writeCatalog(FileImage& file, StoredTable& catalog, const std::vector<StoredTable>& stored,
                  const std::function<std::uint32_t()>& next) {
    RowPacker packer(catalog.tdefPage, next);
    auto addObject = [&](const StoredTable& t, std::uint32_t flags) {
        std::vector<Cell> cells(catalog.columns.size());
        auto longCell = [](std::uint32_t v) {
            Cell c{true, {}};
            append32(c.bytes, v);
            return c;
        };
        cells[0] = longCell(t.tdefPage);
        cells[1] = longCell(tablesContainerId);
        cells[2] = Cell{true, utf16le(t.name)};
        cells[3] = Cell{true, {1, 0}}; // Type 1: local table
        cells[4] = longCell(flags);
        packer.add(buildRow(catalog, cells));
        ++catalog.rowCount;
    };
    addObject(catalog, 0x80000000u);
    for (const StoredTable& t : stored)
        addObject(t, 0);
    catalog.dataPages = packer.finish(file);
}

// The user tables' rows; their long memos fill the LVAL pages, which all come
// before the data pages so that each table's data pages are contiguous.
void writeUserRows(FileImage& file, std::vector<StoredTable>& stored,
                   const std::vector<TableDef>& tables,
                   const std::function<std::uint32_t()>& next) {
    RowPacker lval(lvalOwner, next);
    std::vector<std::vector<Bytes>> rows(stored.size());
    for (std::size_t ti = 0; ti < stored.size(); ++ti) {
        rows[ti].reserve(tables[ti].rows.size());
        for (std::size_t r = 0; r < tables[ti].rows.size(); ++r)
            rows[ti].push_back(buildRow(stored[ti], cellsFor(stored[ti], tables[ti], r, lval)));
        stored[ti].rowCount = static_cast<std::uint32_t>(rows[ti].size());
    }
    lval.finish(file);
    for (std::size_t ti = 0; ti < stored.size(); ++ti) {
        RowPacker packer(stored[ti].tdefPage, next);
        for (Bytes& row : rows[ti])
            packer.add(std::move(row));
        rows[ti].clear();
        rows[ti].shrink_to_fit();
        stored[ti].dataPages = packer.finish(file);
    }
}

// Usage maps and free-space maps (the latter empty: nothing is reusable); the
// first map page was set aside as page 1.
void writeMaps(FileImage& file, std::uint32_t firstMapPage, StoredTable& catalog,
               std::vector<StoredTable>& stored, const std::vector<TableDef>& tables) {
    bool firstMapUsed = false;
    RowPacker maps(0, [&] {
        if (!firstMapUsed) {
            firstMapUsed = true;
            return firstMapPage;
        }
        return file.allocate();
    });
    auto addMaps = [&](StoredTable& t, const std::string& name) {
        t.usageMap = maps.add(usageMapRow(t.dataPages, name));
        t.freeMap = maps.add(usageMapRow({}, name));
    };
    addMaps(catalog, "MSysObjects");
    for (std::size_t ti = 0; ti < stored.size(); ++ti)
        addMaps(stored[ti], tables[ti].name);
    maps.finish(file);
}

std::vector<Bytes> buildImage(const std::vector<TableDef>& tables, const std::string& password) {
    const std::u16string pass = checkedPassword(password);
    StoredTable catalog = catalogTable();
    std::vector<StoredTable> stored = storedTables(tables, catalog);

    FileImage file;
    file.allocate(); // 0: header
    const std::uint32_t firstMapPage = file.allocate();
    catalog.tdefPage = file.allocate(); // 2
    for (StoredTable& t : stored)
        t.tdefPage = file.allocate();
    const auto next = [&file] { return file.allocate(); };

    writeCatalog(file, catalog, stored, next);
    writeUserRows(file, stored, tables, next);
    writeMaps(file, firstMapPage, catalog, stored, tables);

    file.page(0) = headerPage(pass, oleNow());
    file.page(catalog.tdefPage) = tdefPage(catalog);
    for (const StoredTable& t : stored)
        file.page(t.tdefPage) = tdefPage(t);
    return file.pages();
}

// ---------------------------------------------------------------------------
// Writing the file

// The file is replaced atomically (sys::replaceFile): readers of the old list
// see it whole until the new one is complete.
void writeAtomically(const std::string& path, const std::vector<Bytes>& pages) {
    std::vector<std::string_view> pieces;
    pieces.reserve(pages.size());
    for (const Bytes& page : pages)
        pieces.emplace_back(reinterpret_cast<const char*>(page.data()), page.size());
    try {
        sys::replaceFile(path, pieces);
    } catch (const sys::FileError& e) {
        throw Error(ErrorCode::WriteFailed,
                    "无法写入数据库文件" + sys::inQuotes(path) + "：" + e.what() + "。");
    }
}

} // namespace

namespace {

// Characters outside the Basic Multilingual Plane in `units`: each takes two.
std::size_t pairsIn(std::u16string_view units) {
    return static_cast<std::size_t>(std::count_if(
        units.begin(), units.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }));
}

constexpr std::string_view twoUnitsEach = "表情符号、生僻字等各占 2 个位置";

} // namespace

std::string lengthOverLimit(std::u16string_view units, std::size_t maxUnits) {
    const std::size_t pairs = pairsIn(units);
    if (pairs == 0)
        return "长 " + std::to_string(units.size()) + " 个字符，超过上限 " +
               std::to_string(maxUnits) + " 个字符";
    return "长 " + std::to_string(units.size() - pairs) + " 个字符（" + std::string(twoUnitsEach) +
           "，共占 " + std::to_string(units.size()) + " 个），超过上限 " +
           std::to_string(maxUnits) + " 个位置";
}

std::string unitLimit(std::u16string_view units, std::size_t maxUnits) {
    return "最多 " + std::to_string(maxUnits) + " 个字符" +
           (pairsIn(units) == 0 ? "" : "（" + std::string(twoUnitsEach) + "）");
}

std::optional<std::string> textProblem(std::string_view utf8, std::size_t maxLength) {
    return checkText(utf8, maxLength).problem;
}

std::optional<std::size_t> textLength(std::string_view utf8) {
    auto units = sys::utf8::toUtf16(utf8);
    if (!units)
        return std::nullopt;
    return units->size();
}

void writeDatabase(const std::string& path, const std::vector<TableDef>& tables,
                   const std::string& password) {
    writeAtomically(path, buildImage(tables, password));
}

} // namespace quillora::jet
