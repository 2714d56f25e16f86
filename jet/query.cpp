#include "jet/error.h"
#include "jet/reader.h"

#include <cctype>

namespace quillora::jet {

namespace {

struct Token {
    enum Kind { Word, Comma, Star, End } kind;
    std::string text;
    bool bracketed = false; // [name]: never a keyword
};

class Parser {
public:
    explicit Parser(std::string_view sql) : sql_(sql) {}

    SelectQuery parse() {
        SelectQuery q;
        expectKeyword("SELECT");
        Token t = next();
        if (t.kind == Token::Star) {
            t = next();
        } else {
            for (;;) {
                if (t.kind != Token::Word || isKeyword(t, "FROM"))
                    fail("SELECT 后面应是列名或 *");
                q.columns.push_back(t.text);
                t = next();
                if (t.kind != Token::Comma)
                    break;
                t = next();
            }
        }
        if (!isKeyword(t, "FROM"))
            fail("缺少 FROM");
        t = next();
        if (t.kind != Token::Word)
            fail("FROM 后面应是表名");
        q.table = t.text;
        t = next();
        if (t.kind == Token::End)
            return q;
        if (!isKeyword(t, "ORDER"))
            fail("表名后面只能是 ORDER BY");
        expectKeyword("BY");
        t = next();
        if (t.kind != Token::Word)
            fail("ORDER BY 后面应是一个列名");
        q.orderBy = t.text;
        t = next();
        if (isKeyword(t, "ASC"))
            t = next();
        else if (isKeyword(t, "DESC"))
            fail("只支持升序排序（ASC）");
        if (t.kind == Token::Comma)
            fail("只支持按一个列排序");
        if (t.kind != Token::End)
            fail("语句末尾有多余的内容" + sys::inQuotes(t.text));
        return q;
    }

private:
    [[noreturn]] void fail(const std::string& why) const {
        throw Error(ErrorCode::BadQuery, "无法理解查询语句" + sys::inQuotes(std::string(sql_)) +
                                             "：" + why +
                                             "。支持的形式是 SELECT 列[, 列...] FROM 表 "
                                             "[ORDER BY 列 [ASC]]。");
    }

    static bool isKeyword(const Token& t, std::string_view kw) {
        if (t.kind != Token::Word || t.bracketed || t.text.size() != kw.size())
            return false;
        for (std::size_t i = 0; i < kw.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(t.text[i])) != kw[i])
                return false;
        return true;
    }

    void expectKeyword(std::string_view kw) {
        if (!isKeyword(next(), kw))
            fail("缺少 " + std::string(kw));
    }

    Token next() {
        while (pos_ < sql_.size() && std::isspace(static_cast<unsigned char>(sql_[pos_])))
            ++pos_;
        if (pos_ == sql_.size() || (sql_[pos_] == ';' && onlySpaceAfter(pos_ + 1))) {
            pos_ = sql_.size();
            return {Token::End, {}, false};
        }
        const char c = sql_[pos_];
        if (c == ',') {
            ++pos_;
            return {Token::Comma, ",", false};
        }
        if (c == '*') {
            ++pos_;
            return {Token::Star, "*", false};
        }
        if (c == '[') { // [name with spaces]
            const auto close = sql_.find(']', pos_ + 1);
            if (close == std::string_view::npos || close == pos_ + 1)
                fail("方括号中的名称不完整");
            std::string name(sql_.substr(pos_ + 1, close - pos_ - 1));
            pos_ = close + 1;
            return {Token::Word, name, true};
        }
        const std::size_t begin = pos_;
        while (pos_ < sql_.size()) {
            const auto u = static_cast<unsigned char>(sql_[pos_]);
            if (!(std::isalnum(u) || u == '_' || u >= 0x80))
                break;
            ++pos_;
        }
        if (pos_ == begin)
            fail("无法识别的字符" + sys::inQuotes(std::string(1, c)));
        return {Token::Word, std::string(sql_.substr(begin, pos_ - begin)), false};
    }

    bool onlySpaceAfter(std::size_t p) const {
        for (; p < sql_.size(); ++p)
            if (!std::isspace(static_cast<unsigned char>(sql_[p])))
                return false;
        return true;
    }

    std::string_view sql_;
    std::size_t pos_ = 0;
};

} // namespace

SelectQuery parseSelect(std::string_view sql) {
    return Parser(sql).parse();
}

} // namespace quillora::jet
