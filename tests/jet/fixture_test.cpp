// Values that the corpus does not hold, in files made by our own writer: NULL
// next to empty text, and memos far longer than libmdb's bind buffer.

#include "jet/writer.h"
#include "support.h"

namespace quillora::jet::test {
namespace {

class FixtureTest : public TempDirTest {};

TEST_F(FixtureTest, NullEmptyAndLongMemoReadExactly) {
    std::string longMemo;
    for (int i = 0; longMemo.size() < 60000; ++i)
        longMemo += "禁用词" + std::to_string(i) + " ";
    TableDef t{"wjck",
               {{"bh", ColumnType::Long, 255},
                {"mc", ColumnType::Text, 255},
                {"bz", ColumnType::Memo, 255}},
               {{I(1), T(""), T("")},
                {N, N, N},
                {I(-5), T("词"), T(longMemo)},
                {I(2), T("x"), T(std::string(5000, 'm'))}}};
    const std::string path = file("fixture.mdb");
    writeDatabase(path, {t}, "");
    const ResultSet r = helper().readTable(path, "wjck", {}, {});
    EXPECT_EQ(render(r.rows), render(t.rows));
}

} // namespace
} // namespace quillora::jet::test
