#include "jet/reader.h"

#include "jet/error.h"
#include "jet/mdb_handles.h"
#include "jet/order.h"
#include "jet/page.h"
#include "sys/handles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mdbtools.h>
#include <optional>

namespace quillora::jet {

namespace {

using detail::throwDamaged;

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

// Replaces the text converters libmdb chose from the environment at open
// (MDBICONV, MDB_JET3_CHARSET) with ours: UTF-8 out, and for Jet 3 the
// configured code page in. Setting the environment instead would race with
// other threads and leak into child processes.
void setConverters(MdbHandle* mdb, const std::string& path, const std::string& jet3Charset) {
    const char* from = IS_JET3(mdb) ? jet3Charset.c_str() : "UTF-16LE";
    sys::Iconv in("UTF-8", from);
    sys::Iconv out(from, "UTF-8");
    if (!in.valid() || !out.valid())
        throw Error(ErrorCode::ReaderFailed, "无法读取数据库文件" + sys::inQuotes(path) +
                                                 "：系统不支持字符集" + sys::inQuotes(jet3Charset) +
                                                 "。");
    if (mdb->iconv_in != reinterpret_cast<iconv_t>(-1))
        iconv_close(mdb->iconv_in);
    if (mdb->iconv_out != reinterpret_cast<iconv_t>(-1))
        iconv_close(mdb->iconv_out);
    mdb->iconv_in = in.release();
    mdb->iconv_out = out.release();
}

class TableReader {
public:
    TableReader(MdbHandle* mdb, MdbTableDef* table, std::string path, std::string tableName)
        : mdb_(mdb), table_(table), path_(std::move(path)), tableName_(std::move(tableName)) {}

    std::string text(const std::uint8_t* src, std::size_t len) {
        if (len == 0)
            return {};
        // Worst case growth: one Jet 3 byte (or half a UTF-16 unit) to three UTF-8 bytes.
        buf_.resize(len * 3 + 8);
        const int n = mdb_unicode2ascii(mdb_, reinterpret_cast<const char*>(src), len, buf_.data(),
                                        buf_.size());
        return std::string(buf_.data(), static_cast<std::size_t>(std::max(n, 0)));
    }

    // The bytes of a Memo / OLE value whose 12-byte header sits at pg_buf[start].
    std::vector<std::uint8_t> longValue(int start, int size, const MdbColumn* col) {
        const auto* pg = mdb_->pg_buf;
        if (size < MDB_MEMO_OVERHEAD)
            return {};
        const std::uint32_t head = mdb_get_int32(const_cast<unsigned char*>(pg), start);
        const std::uint32_t length = head & 0x00FFFFFF;
        if (head & 0x80000000u) // inline
            return {pg + start + MDB_MEMO_OVERHEAD, pg + start + size};
        const auto pgRow =
            static_cast<int>(mdb_get_int32(const_cast<unsigned char*>(pg), start + 4));
        void* buf = nullptr;
        int off = 0;
        std::size_t len = 0;
        if (head & 0x40000000u) { // one whole row on an LVAL page
            if (mdb_find_pg_row(mdb_, pgRow, &buf, &off, &len) != 0)
                brokenLongValue(col);
            const auto* p = static_cast<const std::uint8_t*>(buf) + off;
            return {p, p + len};
        }
        if ((head & 0xFF000000u) != 0)
            brokenLongValue(col);
        // A chain of LVAL rows, each starting with the pointer to the next one.
        std::vector<std::uint8_t> out;
        out.reserve(length);
        int next = pgRow;
        for (int hops = 0; next != 0; ++hops) {
            if (hops > 70000 || mdb_find_pg_row(mdb_, next, &buf, &off, &len) != 0 || len < 4)
                brokenLongValue(col);
            const auto* p = static_cast<const std::uint8_t*>(buf) + off;
            if (out.size() + (len - 4) > length)
                brokenLongValue(col);
            out.insert(out.end(), p + 4, p + len);
            next = static_cast<int>(mdb_get_int32(const_cast<std::uint8_t*>(p), 0));
        }
        if (out.size() != length)
            brokenLongValue(col);
        return out;
    }

    [[noreturn]] void brokenLongValue(const MdbColumn* col) {
        throwDamaged(path_, "表" + sys::inQuotes(tableName_) + "的列" + sys::inQuotes(col->name) +
                                "中有一个长文本值无法读取");
    }

    [[noreturn]] void badValue(const MdbColumn* col) {
        throwDamaged(path_, "表" + sys::inQuotes(tableName_) + "的列" + sys::inQuotes(col->name) +
                                "中有一个值的长度不对");
    }

    Value value(const MdbColumn* col, const MdbField& f) {
        if (col->col_type == MDB_BOOL) // the null-mask bit is the value
            return std::int64_t{f.is_null ? 0 : 1};
        if (f.is_null)
            return std::monostate{};
        const int start = f.start;
        const int size = f.siz;
        if (start < 0 || size < 0 || start + size > static_cast<int>(mdb_->fmt->pg_size))
            badValue(col);
        auto* pg = mdb_->pg_buf;
        auto need = [&](int n) {
            if (size < n)
                badValue(col);
        };
        switch (col->col_type) {
        case MDB_BYTE:
            need(1);
            return std::int64_t{pg[start]};
        case MDB_INT:
            need(2);
            return std::int64_t{static_cast<std::int16_t>(mdb_get_int16(pg, start))};
        case MDB_LONGINT:
        case MDB_COMPLEX:
            need(4);
            return std::int64_t{static_cast<std::int32_t>(mdb_get_int32(pg, start))};
        case MDB_FLOAT:
            need(4);
            return double{mdb_get_single(pg, start)};
        case MDB_DOUBLE:
        case MDB_DATETIME:
            need(8);
            return mdb_get_double(pg, start);
        case MDB_MONEY: {
            need(8);
            std::int64_t v = 0;
            std::memcpy(&v, pg + start, sizeof v); // little-endian host
            return static_cast<double>(v) / 10000.0;
        }
        case MDB_TEXT:
            return text(pg + start, static_cast<std::size_t>(size));
        case MDB_MEMO: {
            const auto bytes = longValue(start, size, col);
            return text(bytes.data(), bytes.size());
        }
        case MDB_NUMERIC: {
            need(17);
            const GCharPtr s(mdb_numeric_to_string(mdb_, start, col->col_scale, col->col_prec));
            return std::string(s ? s.get() : "");
        }
        case MDB_REPID: {
            need(16);
            const GCharPtr s(mdb_uuid_to_string(pg, start));
            return std::string(s ? s.get() : "");
        }
        case MDB_OLE:
            return hex(longValue(start, size, col));
        default: // Binary and types libmdb does not know: their bytes in hex
            return hex(std::vector<std::uint8_t>(pg + start, pg + start + size));
        }
    }

    static std::string hex(const std::vector<std::uint8_t>& bytes) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string s;
        s.reserve(bytes.size() * 2);
        for (auto b : bytes) {
            s += digits[b >> 4];
            s += digits[b & 15];
        }
        return s;
    }

    // All rows, which must be the `expected` live rows the structure check
    // counted: libmdb skips a row it cannot crack without a word.
    std::vector<Row> rows(const std::vector<unsigned>& wanted, std::uint64_t expected) {
        std::vector<Row> out;
        out.reserve(std::min<std::uint64_t>(expected, 1u << 20));
        const unsigned ncols = table_->num_cols;
        const CPtr<MdbField> fields(static_cast<MdbField*>(std::calloc(ncols, sizeof(MdbField))));
        if (!fields)
            throw std::bad_alloc();
        mdb_rewind_table(table_);
        while (mdb_fetch_row(table_)) {
            // mdb_fetch_row has just cracked row cur_row - 1 of the page in pg_buf;
            // crack it again to see the null mask, which its bound values hide.
            int rowStart = 0;
            std::size_t rowSize = 0;
            if (table_->cur_row == 0 ||
                mdb_find_row(mdb_, static_cast<int>(table_->cur_row - 1), &rowStart, &rowSize) != 0)
                throwDamaged(path_, "表" + sys::inQuotes(tableName_) + "的数据页结构错误");
            rowStart &= 0x1FFF;
            const int rowColumns = mdb_crack_row(table_, rowStart, rowSize, fields.get());
            if (rowColumns < 0)
                throwDamaged(path_, "表" + sys::inQuotes(tableName_) + "的数据页结构错误");
            // A row records how many columns it has, and a NULL variable-length
            // value takes no bytes; a row without columns, or a NULL with data,
            // is a row whose bytes were overwritten, not a row of NULLs.
            if (rowColumns == 0)
                throwDamaged(path_, "表" + sys::inQuotes(tableName_) + "中有一行没有列");
            for (unsigned i = 0; i < ncols; ++i) {
                const MdbField& f = fields.get()[i];
                if (!f.is_fixed && f.is_null && f.siz != 0)
                    throwDamaged(path_,
                                 "表" + sys::inQuotes(tableName_) + "中有一行的空值占有数据");
            }
            Row row;
            row.reserve(wanted.size());
            for (unsigned i : wanted) {
                const auto* col =
                    static_cast<const MdbColumn*>(g_ptr_array_index(table_->columns, i));
                row.push_back(value(col, fields.get()[i]));
            }
            out.push_back(std::move(row));
        }
        if (out.size() != expected)
            throwDamaged(path_, "表" + sys::inQuotes(tableName_) + "应有 " +
                                    std::to_string(expected) + " 行，却只能读出 " +
                                    std::to_string(out.size()) + " 行");
        return out;
    }

private:
    MdbHandle* mdb_;
    MdbTableDef* table_;
    std::string path_;
    std::string tableName_;
    std::vector<char> buf_;
};

// Index of the column called `name` (ASCII case-insensitive), or num_cols.
unsigned columnIndex(MdbTableDef* t, std::string_view name) {
    for (unsigned i = 0; i < t->num_cols; ++i)
        if (equalsIgnoreAsciiCase(static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i))->name,
                                  name))
            return i;
    return t->num_cols;
}

// The definition page of the local table called `name` (compared as libmdb and
// Jet do, ignoring ASCII case), from the catalog MSysObjects; none when there is
// none.
// The catalog has passed checkTableDefinition (`rows` live rows). A row that
// lacks its id, name or type is damage; so is, when the table is not found, any
// table whose definition page lies outside the file: the catalog is not intact,
// and the table asked for could be one it lost.
std::optional<unsigned long> findTable(MdbHandle* mdb, const std::string& path,
                                       const std::string& name, std::uint64_t rows,
                                       std::uint64_t pageCount) {
    MdbCatalogEntry msys{};
    msys.mdb = mdb;
    msys.object_type = MDB_TABLE;
    msys.table_pg = 2;
    std::snprintf(msys.object_name, sizeof msys.object_name, "%s", "MSysObjects");
    MdbTablePtr catalog(mdb_read_table(&msys));
    if (!catalog || !mdb_read_columns(catalog.get()) || !catalog->usage_map || catalog->map_sz < 1)
        throwDamaged(path, "无法读取表清单");
    std::vector<unsigned> wanted;
    for (const char* column : {"Id", "Name", "Type"}) {
        wanted.push_back(columnIndex(catalog.get(), column));
        if (wanted.back() == catalog->num_cols)
            throwDamaged(path, "表清单缺少列" + sys::inQuotes(column));
    }
    TableReader reader(mdb, catalog.get(), path, "MSysObjects");
    std::string lost; // a table whose definition page is not in the file
    for (const Row& row : reader.rows(wanted, rows)) {
        const auto* id = std::get_if<std::int64_t>(&row[0]);
        const auto* objectName = std::get_if<std::string>(&row[1]);
        const auto* type = std::get_if<std::int64_t>(&row[2]);
        if (!id || !objectName || !type)
            throwDamaged(path, "表清单中有一行缺少编号、名称或类型");
        if ((*type & 0x7F) != MDB_TABLE)
            continue;
        const auto page = static_cast<unsigned long>(*id & 0x00FFFFFF);
        if (equalsIgnoreAsciiCase(*objectName, name))
            return page; // checked by the caller
        if ((page == 0 || page >= pageCount) && lost.empty())
            lost = *objectName;
    }
    // Not found: a catalog that is damaged elsewhere may have lost it.
    if (!lost.empty())
        throwDamaged(path, "表清单中表" + sys::inQuotes(lost) + "的定义页不在文件中");
    return std::nullopt;
}

// The columns of `tdef` to read: `columns` by name (all when empty), then the
// optional ones it has; their names go to `result`.
std::vector<unsigned> selectColumns(MdbTableDef* tdef, const std::string& path,
                                    const std::string& table,
                                    const std::vector<std::string>& columns,
                                    const std::vector<std::string>& optionalColumns,
                                    ResultSet& result) {
    std::vector<unsigned> wanted;
    if (columns.empty()) {
        for (unsigned i = 0; i < tdef->num_cols; ++i) {
            wanted.push_back(i);
            result.columns.emplace_back(
                static_cast<MdbColumn*>(g_ptr_array_index(tdef->columns, i))->name);
        }
        return wanted;
    }
    for (const auto& name : columns) {
        const unsigned found = columnIndex(tdef, name);
        if (found == tdef->num_cols)
            throw Error(ErrorCode::ColumnMissing, "数据库文件" + sys::inQuotes(path) + "的表" +
                                                      sys::inQuotes(table) + "中没有名为" +
                                                      sys::inQuotes(name) + "的列。");
        wanted.push_back(found);
        result.columns.push_back(name);
    }
    for (const auto& name : optionalColumns) {
        const unsigned found = columnIndex(tdef, name);
        if (found != tdef->num_cols &&
            std::find(wanted.begin(), wanted.end(), found) == wanted.end()) {
            wanted.push_back(found);
            result.columns.push_back(name);
        }
    }
    return wanted;
}

// A snapshot of a database opened for reading: the password and the system
// catalog's definition checked on one private copy, then libmdb opened on the
// same bytes, so both see the same file.
struct OpenedDatabase {
    detail::DbFile file;
    std::uint64_t catalogRows = 0;
    MdbPtr mdb;

    OpenedDatabase(const detail::Snapshot& snapshot, const std::string& path,
                   const OpenOptions& options)
        : file(snapshot.duplicate(path), path) {
        detail::checkPassword(file, options.password, options.jet3Charset);
        catalogRows = detail::checkTableDefinition(file, 2, "系统表 MSysObjects");
        mdb.reset(mdb_open(snapshot.procPath().c_str(), MDB_NOFLAGS));
        if (!mdb)
            throwDamaged(path, "libmdb 无法打开它");
        setConverters(mdb.get(), path, options.jet3Charset);
    }
};

// Reads the table from one snapshot of the file.
ResultSet readSnapshot(const detail::Snapshot& snapshot, const std::string& path,
                       const std::string& table, const std::vector<std::string>& columns,
                       const OpenOptions& options,
                       const std::vector<std::string>& optionalColumns) {
    const OpenedDatabase db(snapshot, path, options);
    const detail::DbFile& file = db.file;
    const std::uint64_t catalogRows = db.catalogRows;
    const MdbPtr& mdb = db.mdb;

    // The catalog is read here rather than with mdb_read_catalog: that one also
    // parses every object's property blob (LvProp), and a damaged blob with a
    // zero record length sends libmdb 1.0.0 into an endless loop. The reader
    // needs no properties.
    MdbCatalogEntry entry{};
    entry.mdb = mdb.get();
    entry.object_type = MDB_TABLE;
    const auto tdefPage = findTable(mdb.get(), path, table, catalogRows, file.pageCount());
    if (!tdefPage)
        throw Error(ErrorCode::TableMissing, "数据库文件" + sys::inQuotes(path) + "中没有名为" +
                                                 sys::inQuotes(table) + "的表。");
    entry.table_pg = *tdefPage;
    std::snprintf(entry.object_name, sizeof entry.object_name, "%s", table.c_str());
    const std::uint64_t rowCount =
        detail::checkTableDefinition(file, entry.table_pg, "表" + sys::inQuotes(table));

    MdbTablePtr tdef(mdb_read_table(&entry));
    if (!tdef || !mdb_read_columns(tdef.get()) || !tdef->usage_map || tdef->map_sz < 1)
        throwDamaged(path, "表" + sys::inQuotes(table) + "的定义无法读取");

    ResultSet result;
    const std::vector<unsigned> wanted =
        selectColumns(tdef.get(), path, table, columns, optionalColumns, result);
    TableReader reader(mdb.get(), tdef.get(), path, table);
    result.rows = reader.rows(wanted, rowCount);
    return result;
}

} // namespace

ResultSet readTable(const std::string& path, const std::string& table,
                    const std::vector<std::string>& columns, const OpenOptions& options,
                    const std::vector<std::string>& optionalColumns) {
    for (int attempt = 0;; ++attempt) {
        detail::pauseBeforeSnapshot(attempt);
        const detail::Snapshot snapshot(path);
        try {
            return readSnapshot(snapshot, path, table, columns, options, optionalColumns);
        } catch (const Error& e) {
            // A file caught half rewritten reads as empty or damaged: once it has
            // changed since the copy, it is read again, as a copy that changed
            // while it was taken is.
            if ((e.code() != ErrorCode::NotJet && e.code() != ErrorCode::Damaged) ||
                snapshot.current(path))
                throw;
            if (attempt + 1 == detail::snapshotAttempts)
                detail::throwBusy(path);
        }
    }
}

namespace {

std::string columnTypeName(const MdbColumn* col) {
    switch (col->col_type) {
    case MDB_LONGINT:
        return "Long";
    case MDB_TEXT:
        return "Text";
    case MDB_MEMO:
        return "Memo";
    default:
        return "Type" + std::to_string(col->col_type);
    }
}

bool startsWithIgnoreAsciiCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix);
}

// What an object of the catalog is, as describeDatabase names it; empty for the
// objects every database holds (system tables, containers, properties).
std::string objectKind(const std::string& name, std::int64_t type, std::int64_t flags) {
    if (startsWithIgnoreAsciiCase(name, "MSys") || name.starts_with('~'))
        return {};
    switch (type) {
    case 1: // a local table; system tables carry flag bits 0x80000000 or 0x2
        return (flags & 0x80000002) == 0 ? "table" : "";
    case 4:
    case 6:
        return "linked";
    case 5:
        return "query";
    case 8:
        return "relation";
    case -32768:
        return "form";
    case -32764:
        return "report";
    case -32766:
        return "macro";
    case -32761:
        return "module";
    default:
        return {};
    }
}

} // namespace

ResultSet describeDatabase(const std::string& path, const std::string& table,
                           const OpenOptions& options) {
    const detail::Snapshot snapshot(path);
    const OpenedDatabase db(snapshot, path, options);
    const detail::DbFile& file = db.file;
    const std::uint64_t catalogRows = db.catalogRows;
    const MdbPtr& mdb = db.mdb;

    ResultSet result;
    result.columns = {"kind", "name", "type", "size"};
    auto add = [&](std::string kind, std::string name, std::string type, std::int64_t size) {
        result.rows.push_back({std::move(kind), std::move(name), std::move(type), size});
    };

    MdbCatalogEntry msys{};
    msys.mdb = mdb.get();
    msys.object_type = MDB_TABLE;
    msys.table_pg = 2;
    std::snprintf(msys.object_name, sizeof msys.object_name, "%s", "MSysObjects");
    MdbTablePtr catalog(mdb_read_table(&msys));
    if (!catalog || !mdb_read_columns(catalog.get()) || !catalog->usage_map || catalog->map_sz < 1)
        throwDamaged(path, "无法读取表清单");
    std::vector<unsigned> wanted;
    for (const char* column : {"Id", "Name", "Type", "Flags"}) {
        wanted.push_back(columnIndex(catalog.get(), column));
        if (wanted.back() == catalog->num_cols)
            throwDamaged(path, "表清单缺少列" + sys::inQuotes(column));
    }
    std::optional<unsigned long> tablePage;
    {
        TableReader reader(mdb.get(), catalog.get(), path, "MSysObjects");
        for (const Row& row : reader.rows(wanted, catalogRows)) {
            const auto* id = std::get_if<std::int64_t>(&row[0]);
            const auto* name = std::get_if<std::string>(&row[1]);
            const auto* type = std::get_if<std::int64_t>(&row[2]);
            const auto* flags = std::get_if<std::int64_t>(&row[3]);
            if (!id || !name || !type)
                throwDamaged(path, "表清单中有一行缺少编号、名称或类型");
            if (*type == 1 && equalsIgnoreAsciiCase(*name, table)) {
                tablePage = static_cast<unsigned long>(*id & 0x00FFFFFF);
                continue;
            }
            std::string kind = objectKind(*name, *type, flags ? *flags : 0);
            if (!kind.empty())
                add(std::move(kind), *name, {}, 0);
        }
    }
    if (!tablePage)
        return result;
    MdbCatalogEntry entry{};
    entry.mdb = mdb.get();
    entry.object_type = MDB_TABLE;
    entry.table_pg = *tablePage;
    std::snprintf(entry.object_name, sizeof entry.object_name, "%s", table.c_str());
    detail::checkTableDefinition(file, entry.table_pg, "表" + sys::inQuotes(table));
    MdbTablePtr tdef(mdb_read_table(&entry));
    if (!tdef || !mdb_read_columns(tdef.get()))
        throwDamaged(path, "表" + sys::inQuotes(table) + "的定义无法读取");
    for (unsigned i = 0; i < tdef->num_cols; ++i) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(tdef->columns, i));
        // Text sizes are bytes: two per character in Jet 4, one in Jet 3.
        const int size =
            col->col_type == MDB_TEXT && !IS_JET3(mdb.get()) ? col->col_size / 2 : col->col_size;
        add("column", col->name, columnTypeName(col), size);
    }
    for (unsigned i = 0; i < tdef->num_real_idxs; ++i)
        add("index", {}, {}, 0);
    return result;
}

namespace {

// A query over the rows `read(table, columns)` gives: the sort key read as well
// when the query does not name it, the rows sorted, the key dropped again.
template <class ReadTable>
ResultSet queryWith(const std::string& path, std::string_view sql,
                    const std::vector<std::string>& optionalColumns, ReadTable read) {
    const SelectQuery q = parseSelect(sql);
    std::vector<std::string> columns = q.columns;
    bool extra = false;
    auto named = [&](const std::vector<std::string>& names) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& c) {
            return equalsIgnoreAsciiCase(c, q.orderBy);
        });
    };
    // A sort key among the optional columns is read as one of them, and kept.
    if (!q.orderBy.empty() && !columns.empty() && !named(columns) && !named(optionalColumns)) {
        columns.push_back(q.orderBy); // read the sort key as well, drop it afterwards
        extra = true;
    }
    ResultSet result = read(q.table, columns);
    if (q.orderBy.empty())
        return result;
    std::size_t key = 0;
    while (key < result.columns.size() && !equalsIgnoreAsciiCase(result.columns[key], q.orderBy))
        ++key;
    if (key == result.columns.size())
        throw Error(ErrorCode::ColumnMissing, "数据库文件" + sys::inQuotes(path) + "的表" +
                                                  sys::inQuotes(q.table) + "中没有名为" +
                                                  sys::inQuotes(q.orderBy) + "的列。");
    orderBy(result, key);
    if (extra) {
        // The sort key sits right after the query's columns, before the optional ones.
        const auto at = static_cast<std::ptrdiff_t>(q.columns.size());
        result.columns.erase(result.columns.begin() + at);
        for (auto& row : result.rows)
            row.erase(row.begin() + at);
    }
    return result;
}

} // namespace

ResultSet runQuery(const std::string& path, std::string_view sql, const OpenOptions& options,
                   const std::vector<std::string>& optionalColumns) {
    return queryWith(path, sql, optionalColumns,
                     [&](const std::string& table, const std::vector<std::string>& columns) {
                         return readTable(path, table, columns, options, optionalColumns);
                     });
}

ResultSet runQuery(const detail::Snapshot& snapshot, const std::string& path, std::string_view sql,
                   const OpenOptions& options, const std::vector<std::string>& optionalColumns) {
    return queryWith(path, sql, optionalColumns,
                     [&](const std::string& table, const std::vector<std::string>& columns) {
                         return readSnapshot(snapshot, path, table, columns, options,
                                             optionalColumns);
                     });
}

} // namespace quillora::jet
