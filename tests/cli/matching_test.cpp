// The shared table of matching cases through quillora-check: each label written
// to a file in UTF-8 with CR LF line breaks, checked with --format json and
// without variants (they are the exact check's rules).

#include "support.h"
#include "tests/support/matching_cases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillora::tools::testing {
namespace {

using quillora::testing::MatchingCase;

std::string withCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

class Matching : public CliTest, public ::testing::WithParamInterface<MatchingCase> {};

TEST_P(Matching, CountsHitsInOrder) {
    const MatchingCase& c = GetParam();
    std::vector<WordRow> rows;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
        rows.push_back({static_cast<std::int64_t>(i) + 1, c.words[i]});
        if (i < c.allowedUses.size())
            rows.back().lw = c.allowedUses[i];
    }
    words(rows);
    file("label.txt", withCrLf(c.text));

    // Four ASCII letters might also be UTF-16: the encoding is not what is tested.
    // The exact check alone: "spf" is a variant of "SPF", but no hit.
    const RunResult r =
        run({"--format", "json", "--encoding", "UTF-8", "--variants", "none", "label.txt"});
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(r.code, c.hits ? checkExitHits : checkExitClean);
    QJsonParseError error;
    const QJsonObject result =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_EQ(result["count"].toInt(), c.hits);

    // Offsets are editor positions: CR LF is one, an astral character two.
    const QJsonArray hits = result["hits"].toArray();
    ASSERT_EQ(hits.size(), c.hits);
    std::string red(c.red.size(), ' ');
    for (const QJsonValue& v : hits) {
        const int offset = v.toObject()["offset"].toInt();
        const int length = v.toObject()["length"].toInt();
        ASSERT_LE(static_cast<std::size_t>(offset + length), red.size());
        for (int i = offset; i < offset + length; ++i)
            red[static_cast<std::size_t>(i)] = '^';
    }
    EXPECT_EQ(red, c.red);
    if (c.hits > 0) {
        const QJsonObject last = hits.last().toObject();
        EXPECT_EQ(last["offset"].toInt(), c.lastStart);
        EXPECT_EQ(last["offset"].toInt() + last["length"].toInt(), c.lastEnd);
    }
    // The allowed uses: their own field, only where the list has the column.
    EXPECT_EQ(result.contains("allowed"), !c.allowedUses.empty()) << r.out;
    const QJsonArray allowed = result["allowed"].toArray();
    EXPECT_EQ(allowed.size(), c.allowed) << r.out;
    for (const QJsonValue& v : allowed) {
        const QJsonObject a = v.toObject();
        EXPECT_TRUE(a["phrase"].toString().contains(a["word"].toString())) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Semantics, Matching,
                         ::testing::ValuesIn(quillora::testing::matchingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillora::tools::testing
