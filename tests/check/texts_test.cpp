/*
 * Checks strings that a user reads: the title taken from the program's path, the text of an error
 * box, and the two sentences that report a count. The first two run as tables in which each row
 * becomes a test of its own, passes its input to the function and compares the whole result. Rows
 * share no state, so one can be added or removed alone.
 */
#include "check/texts.h"

#include <gtest/gtest.h>
#include <ostream>

namespace quillora::check {
namespace {

struct TitleCase {
    const char* path;
    const char* title;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// TitleCase; without it a row would be printed as raw bytes.
void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.path;
}

class ApplicationTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitle, IsTheFileNameCutAtTheFirstFullStop) {
    EXPECT_EQ(applicationTitle(GetParam().path), GetParam().title);
}

// Only the part behind the last slash counts: /a.b/Check.Tool gives Check although the directory
// has a full stop too. The first character is capitalised and the rest put in lower case, beyond
// ASCII as well; 审 has no case, and the ABC behind it still becomes abc.
INSTANTIATE_TEST_SUITE_P(Names, ApplicationTitle,
                         ::testing::Values(TitleCase{"/usr/bin/quillora", "quillora"},
                                           TitleCase{"/opt/QUILLORA", "Quillora"},
                                           TitleCase{"Quillora.2.0.exe", "Quillora"},
                                           TitleCase{"/a.b/Check.Tool", "Check"},
                                           TitleCase{"/x/.hidden", ""},
                                           TitleCase{"/x/审查ABC.bin", "审查abc"},
                                           TitleCase{"/x/ÉCOLE", "École"}, TitleCase{"", ""}));

struct BoxCase {
    const char* message;
    const char* shown;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.message;
}

class ErrorBoxText : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBoxText, GainsAFullStopAfterLettersDigitsAndChinese) {
    EXPECT_EQ(errorBoxText(GetParam().message), GetParam().shown);
}

// A final slash or ！ gains the full stop too, while a comma, hyphen, space, 。 or an empty message
// stays as it is.
INSTANTIATE_TEST_SUITE_P(Messages, ErrorBoxText,
                         ::testing::Values(BoxCase{"找不到数据库文件", "找不到数据库文件."},
                                           BoxCase{"file missing", "file missing."},
                                           BoxCase{"error 42", "error 42."},
                                           BoxCase{"already ends.", "already ends."},
                                           BoxCase{"ends in a comma,", "ends in a comma,"},
                                           BoxCase{"ends in a hyphen-", "ends in a hyphen-"},
                                           BoxCase{"ends in a slash/", "ends in a slash/."},
                                           BoxCase{"ends in space ", "ends in space "},
                                           BoxCase{"全角感叹号！", "全角感叹号！."},
                                           BoxCase{"已有句号。", "已有句号。"}, BoxCase{"", ""}));

TEST(ResultTexts, NameTheCountBetweenSingleSpaces) {
    EXPECT_EQ(resultLine(0), "系统共查出违禁词汇 0 个");
    EXPECT_EQ(resultLine(12345), "系统共查出违禁词汇 12345 个");
    // Zero selects a sentence of its own here, whereas the result line just prints the 0.
    EXPECT_EQ(completionMessage(0), "查找完成,未发现违禁词汇！");
    EXPECT_EQ(completionMessage(1), "欢迎使用本系统正式版，查询已经完成！");
}

} // namespace
} // namespace quillora::check
