// ORDER BY as Jet does it: NULL first, numbers by value, text without regard to
// case, and rows with equal keys in their physical order.

#include "jet/order.h"
#include "support.h"

namespace quillora::jet::test {
namespace {

// One sort case: the keys become column 1 of a two-column result whose column 0 holds each row's
// original position. Reading column 0 back after the sort gives a permutation, so the expected
// list fixes where equal keys land as well as where different ones do.
struct OrderCase {
    std::string name;
    std::vector<Value> keys;           // in physical order
    std::vector<std::size_t> expected; // physical positions after sorting
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class OrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderTest, SortsStablyLikeJet) {
    ResultSet rs;
    rs.columns = {"pos", "key"};
    for (std::size_t i = 0; i < GetParam().keys.size(); ++i)
        rs.rows.push_back({I(static_cast<std::int64_t>(i)), GetParam().keys[i]});
    orderBy(rs, 1);
    std::vector<std::size_t> got;
    for (const auto& row : rs.rows)
        got.push_back(static_cast<std::size_t>(std::get<std::int64_t>(row[0])));
    EXPECT_EQ(got, GetParam().expected);
}

// Some cases hinge on detail. 9007199254740993 is 2^53 + 1 and rounds to 2^53 as a double, so
// comparing integers as doubles would tie positions 0 and 1 and leave them unswapped. I(2) and
// D(2.0) tie across types and stay in the order 0, 3. By code point É precedes é, and Б and В
// precede а, so those expectations hold only with case folded.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderTest,
    ::testing::Values(
        OrderCase{"NullsFirst", {I(3), N, I(-1), N, I(0)}, {1, 3, 2, 4, 0}},
        OrderCase{"NegativesBeforePositives", {I(5), I(-7), I(0), I(-2)}, {1, 3, 2, 0}},
        OrderCase{"TiesKeepPhysicalOrder", {I(2), I(1), I(2), I(1), I(2)}, {1, 3, 0, 2, 4}},
        OrderCase{"LargeIntegersExactly",
                  {I(9007199254740993), I(9007199254740992), I(-9007199254740993)},
                  {2, 1, 0}},
        OrderCase{
            "IntegersAndRealsByValue", {I(2), D(1.5), I(-3), D(2.0), D(-3.5)}, {4, 2, 1, 0, 3}},
        OrderCase{"DatesByValue", {D(45000.75), D(-1.5), D(45000.25)}, {1, 2, 0}},
        OrderCase{"TextIgnoresCase", {T("b"), T("A"), T("a"), T("B"), T("ab")}, {1, 2, 4, 0, 3}},
        OrderCase{"TextDigitsAsText", {T("9"), T("10"), T("1")}, {2, 1, 0}},
        OrderCase{"TextPrefixFirst", {T("abc"), T("AB"), T("")}, {2, 1, 0}},
        OrderCase{"LatinGreekCyrillicFolded",
                  {T("émail"), T("ÉMAIL"), T("Ωμέγα"), T("ωμέγα"), T("Мир"), T("мир")},
                  {0, 1, 2, 3, 4, 5}},
        OrderCase{"CyrillicAlphabetOrderAcrossCase", {T("Б"), T("а"), T("В")}, {1, 0, 2}},
        OrderCase{"NullBeforeEmptyText", {T(""), N, T("x")}, {1, 0, 2}}));

// The values include ties across type and case (I(0) with D(0.0), "A" with "a") and text against
// numbers. Each value also meets itself, where x == -x forces the result to be 0.
TEST(CompareForOrder, IsAntisymmetric) {
    const std::vector<Value> values{N, I(-1), D(-0.5), I(0), D(0.0), T(""), T("A"), T("a")};
    for (const auto& a : values)
        for (const auto& b : values)
            EXPECT_EQ(compareForOrder(a, b), -compareForOrder(b, a))
                << render(a) << " vs " << render(b);
}

} // namespace
} // namespace quillora::jet::test
