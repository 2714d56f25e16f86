// The database password: decoded from page 0, checked before anything is read,
// and never repeated in a message.

#include "jet/password.h"
#include "support.h"

namespace quillora::jet::test {
namespace {

// A corpus file and the password its first page should yield. An empty optional means that the
// file has none; it compares unequal to an empty string, so a reader returning "" for such a file
// fails.
struct StoredCase {
    std::string file;
    std::optional<std::string> password;
};

void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.file;
}

class StoredPasswordTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredPasswordTest, DecodesPageZero) {
    EXPECT_EQ(storedPassword(corpus(GetParam().file)), GetParam().password);
}

INSTANTIATE_TEST_SUITE_P(Corpus, StoredPasswordTest,
                         ::testing::Values(StoredCase{"V2000_with-password.mdb", "password"},
                                           StoredCase{"password.mdb", "ucanaccess"},
                                           StoredCase{"V2000_no-password.mdb", std::nullopt},
                                           StoredCase{"db-enc.mdb", std::nullopt},
                                           StoredCase{"db97-enc.mdb",
                                                      std::nullopt}, // Jet 3, encoded pages
                                           StoredCase{"testV1997.mdb", std::nullopt},
                                           StoredCase{"test2V2000.mdb", std::nullopt}));

// One attempt to open a file with a supplied password. The message matters only when opens is
// false, and it must then contain {}, because the path is put in its place.
struct OpenCase {
    std::string file;
    std::string supplied;
    bool opens;
    std::string message; // expected message when refused ({} stands for the path)
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.file << " with '" << c.supplied << "'";
}

class PasswordCheckTest : public ::testing::TestWithParam<OpenCase> {};

// Takes the message by value, so the shared test parameter stays unchanged. Without {} in the
// text, find returns npos and replace throws std::out_of_range.
std::string withPath(std::string message, const std::string& path) {
    return message.replace(message.find("{}"), 2, path);
}

TEST_P(PasswordCheckTest, AcceptsOnlyTheStoredPassword) {
    const auto& c = GetParam();
    const std::string path = corpus(c.file);
    OpenOptions options;
    options.password = c.supplied;
    // An accepted password must pass the bare check and also a full read through the helper
    // process.
    if (c.opens) {
        EXPECT_NO_THROW(checkPassword(path, c.supplied));
        EXPECT_NO_THROW(helper().readTable(path, "Table1", {}, options));
        return;
    }
    // The same refusal is expected by three routes: the check alone, a read through the helper,
    // and a read in this process. Code and text must agree in each.
    for (const Error& e : {errorOf([&] { checkPassword(path, c.supplied); }),
                           errorOf([&] { helper().readTable(path, "Table1", {}, options); }),
                           errorOf([&] { readTable(path, "Table1", {"ID"}, options); })}) {
        EXPECT_EQ(e.code(), ErrorCode::WrongPassword);
        EXPECT_EQ(e.what(), withPath(c.message, path));
        // Neither password may appear anywhere but inside the file name.
        std::string rest = e.what();
        // The path ends in V2000_with-password.mdb, which itself contains the stored password, so
        // searching the full message would always find it. The erase also needs the path to be
        // present: otherwise find returns npos and erase throws.
        rest.erase(rest.find(path), path.size());
        EXPECT_EQ(rest.find("password"), std::string::npos) << "stored password";
        // Searching for an empty string succeeds at position 0, so the check makes sense only for
        // a non-empty password.
        if (!c.supplied.empty()) {
            EXPECT_EQ(rest.find(c.supplied), std::string::npos) << "supplied password";
        }
    }
}

// The near misses differ in case ("Password") or stop one letter short ("passwor"), so neither a
// caseless nor a prefix comparison passes. An empty password gets its own message, asking for one.
// A file without a password opens whatever is supplied.
INSTANTIATE_TEST_SUITE_P(
    Corpus, PasswordCheckTest,
    ::testing::Values(
        OpenCase{"V2000_with-password.mdb", "password", true, {}},
        OpenCase{"V2000_with-password.mdb", "Password", false, "数据库文件“{}”的密码不正确。"},
        OpenCase{"V2000_with-password.mdb", "passwor", false, "数据库文件“{}”的密码不正确。"},
        OpenCase{"V2000_with-password.mdb", "secret-42", false, "数据库文件“{}”的密码不正确。"},
        OpenCase{"V2000_with-password.mdb", "", false, "数据库文件“{}”设有密码，请提供密码。"},
        OpenCase{"V2000_no-password.mdb", "", true, {}},
        OpenCase{"V2000_no-password.mdb", "anything at all", true, {}},
        OpenCase{"db97-enc.mdb", "whatever", true, {}}));

// TableMissing shows that the password was accepted, since the next test gets WrongPassword for
// the same file and table.
TEST(PasswordFile, RightPasswordButNoUserTableIsTableMissing) {
    const std::string path = corpus("password.mdb");
    OpenOptions options;
    options.password = "ucanaccess";
    const Error e =
        errorOf([&] { helper().runQuery(path, "SELECT bh,mc from wjck order by bh", options); });
    EXPECT_EQ(e.code(), ErrorCode::TableMissing);
    EXPECT_EQ(e.what(), "数据库文件“" + path + "”中没有名为“wjck”的表。");
    EXPECT_EQ(std::string(e.what()).find("ucanaccess"), std::string::npos);
}

// The table is absent too, so both errors apply; WrongPassword wins only if the password is
// checked first. The supplied text differs from the stored one in case alone.
TEST(PasswordFile, WrongPasswordIsCheckedBeforeTheTable) {
    OpenOptions options;
    options.password = "UCANACCESS";
    EXPECT_EQ(
        errorOf([&] { helper().readTable(corpus("password.mdb"), "wjck", {}, options); }).code(),
        ErrorCode::WrongPassword);
}

} // namespace
} // namespace quillora::jet::test
