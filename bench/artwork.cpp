/*
 * Measures how well text extraction finds prohibited words, on labels whose text is known because
 * it is made here. run() takes a label from labelFor, has render() draw it as a PDF or picture in
 * the condition's style, passes the file to the extractor and compares the text that comes back
 * with the label's own. The same check engine counts hits in both texts, so the scores are
 * differences between two counts and not a search for the planted places. Label wording follows
 * from the seed and the word list, and the finer points of style from a hash of that wording.
 * Counts are added up per condition, and markdown() turns them into ratios. Fonts are looked up
 * and painted through Qt, so a Qt GUI application object must exist first.
 */
#include "bench/artwork.h"

#include "bench/process_memory.h"
#include "check/disputed.h"
#include "extract/extraction.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTransform>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>

namespace quillora::bench::artwork {

namespace {

// splitmix64's output function: neighbouring inputs give unrelated outputs.
std::uint64_t mixed(std::uint64_t z) {
    // Each step can be undone (a shifted xor, a product with an odd number), so different inputs
    // cannot give the same output. Zero maps to zero.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// splitmix64: small, fast and the same on every machine (the standard
// distributions are not). The seed is mixed first, so that the sequences of
// neighbouring seeds are not the same sequence shifted by a step.
class Random {
public:
    // As mixed(0) is 0, the xor keeps seed 0 from starting at state 0.
    explicit Random(std::uint64_t seed) : state_(mixed(seed ^ 0x5DEECE66Dull)) {}
    // The step is odd and the sum wraps at 64 bits, so the state passes through all 2^64 values
    // before it repeats.
    std::uint64_t next() { return mixed(state_ += 0x9E3779B97F4A7C15ull); }
    // The result lies in 0 to n - 1. For n == 0 it is 0 without a draw, which avoids a division by
    // zero but is no valid index: callers that index with it must have something to index.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& a) {
        return a[below(N)];
    }
    // One draw from 0 to 99: chance(40) holds for 0 to 39, chance(0) never, chance(100) always.
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    // The sequence is the only source of variety in a label, so adding, removing or reordering a
    // draw changes all that is drawn after it for the same seed.
    std::uint64_t state_;
};

// Label text is UTF-16 because planted offsets and the check engine's input are counted in its
// code units. The wording tables stay in UTF-8 and pass through here.
std::u16string u16(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

// ---------------------------------------------------------------------------
// Label wording. Neutral clauses a label is made of; the planted words are the
// only prohibited wording meant to be in them.

constexpr std::array<std::string_view, 12> productNames{
    "温润保湿修护精华液", "清透控油爽肤水", "柔嫩滋养身体乳", "舒缓洁面泡沫",
    "水光亮采面霜",       "轻盈防晒乳液",   "丝滑护发素",     "清爽沐浴露",
    "细致毛孔收敛水",     "深层滋润护手霜", "焕亮眼部精华霜", "植萃卸妆油",
};

// makeLabel keeps the first entry first and takes 6 to 10 names in all, so the table must hold at
// least 10.
constexpr std::array<std::string_view, 16> chineseIngredients{
    "水",           "甘油",       "丁二醇",       "烟酰胺",       "透明质酸钠",   "泛醇",
    "尿囊素",       "角鲨烷",     "卡波姆",       "黄原胶",       "生育酚乙酸酯", "苯氧乙醇",
    "乙基己基甘油", "甘草酸二钾", "积雪草提取物", "马齿苋提取物",
};

// Taken as a run of 4 to 7 neighbours that wraps at the end. With fewer than 7 entries a label
// could name an ingredient twice.
constexpr std::array<std::string_view, 12> latinIngredients{
    "Aqua",
    "Glycerin",
    "Butylene Glycol",
    "Niacinamide",
    "Sodium Hyaluronate",
    "Panthenol",
    "Allantoin",
    "Squalane",
    "Xanthan Gum",
    "Tocopheryl Acetate",
    "Phenoxyethanol",
    "Centella Asiatica Extract",
};

// A label uses 3 to 5 of these and 2 to 4 of the usage clauses. Both tables must be at least that
// long, since plant positions are drawn from the wanted count and not from the number of clauses
// drawn() returns.
constexpr std::array<std::string_view, 16> claimClauses{
    "质地轻薄易于推开",     "帮助肌肤保持水润", "令肌肤触感柔软",       "适合日常护理使用",
    "清洁后肌肤清爽不紧绷", "补充肌肤所需水分", "使肌肤看起来更有光泽", "改善干燥粗糙的触感",
    "吸收后不黏腻",         "温和配方少刺激",   "为肌肤带来舒适感受",   "持续保湿八小时",
    "经消费者使用测试",     "香气清新淡雅",     "有助于维持皮肤屏障",   "上妆前后均可使用",
};

constexpr std::array<std::string_view, 12> usageClauses{
    "洁面后取适量于掌心", "均匀涂抹于面部及颈部",     "轻轻按摩至吸收",   "早晚各使用一次",
    "避开眼周及唇部",     "用清水冲洗干净",           "取约一元硬币大小", "配合化妆棉轻拍",
    "出门前十五分钟使用", "长时间户外活动请及时补涂", "湿发后揉搓起泡",   "停留两分钟后冲净",
};

// Used as a wrapping run of 2 to 4 neighbours and never given planted words.
constexpr std::array<std::string_view, 10> warningClauses{
    "仅供外用",
    "请勿入口",
    "如不慎入眼请立即用清水冲洗",
    "使用后如有不适请停止使用",
    "请置于儿童接触不到的地方",
    "皮肤破损处请勿使用",
    "敏感肌肤使用前请先在耳后试用",
    "开封后请尽快用完",
    "请勿与其他产品混合使用",
    "孕妇及哺乳期妇女请咨询医生",
};

constexpr std::array<std::string_view, 8> storageLines{
    "贮存条件：置于阴凉干燥处，避免阳光直射。",
    "贮存条件：密封保存，避免高温或低温环境。",
    "保质期：三年；开封后十二个月内用完。",
    "限期使用日期：见瓶身喷码。",
    "生产日期及批号：见包装底部。",
    "净含量：30 mL",
    "净含量：150 g",
    "执行标准：GB/T 29665",
};

constexpr std::array<std::string_view, 6> makerLines{
    "生产企业：浙江某某日用化学品有限公司", "生产企业：广州某某生物科技有限公司",
    "委托方：上海某某化妆品有限公司",       "地址：江苏省苏州市工业园区星湖街 218 号",
    "地址：广东省广州市白云区太和镇 36 号", "服务电话：400-800-1234",
};

// The list entries a label may plant: one line, not empty, at most `longest`
// code units.
std::vector<std::size_t> plantable(const std::vector<list::Word>& words,
                                   std::size_t longest = std::u16string::npos) {
    // Holds indexes into the word list, which is also how Planted names its word. An entry with
    // U+2029 runs over several lines and would not survive a label being split into paragraphs.
    std::vector<std::size_t> usable;
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!words[i].text.empty() && words[i].text.size() <= longest &&
            words[i].text.find(u'\u2029') == std::u16string::npos)
            usable.push_back(i);
    return usable;
}

// Neutral characters around a headline's word.
constexpr std::array<std::string_view, 6> headlineOpenings{"本品", "全新", "专为", "这款", "", ""};
constexpr std::array<std::string_view, 8> headlineClosings{"配方", "体验", "呵护", "之选",
                                                           "好物", "系列", "",     ""};

// `count` different entries of `pool`, in a random order.
template <std::size_t N>
std::vector<std::string_view> drawn(Random& r, const std::array<std::string_view, N>& pool,
                                    std::size_t count) {
    // A partial Fisher-Yates shuffle: place i is swapped with a place from i to the end, so the
    // first `count` places are settled after `count` draws and hold no entry twice. The views
    // point into the constant tables and stay valid after the copy is gone.
    std::vector<std::string_view> all(pool.begin(), pool.end());
    for (std::size_t i = 0; i < count && i < N; ++i)
        std::swap(all[i], all[i + r.below(N - i)]);
    // A count above N is cut to N, so the result can be shorter than asked for.
    all.resize(std::min(count, N));
    return all;
}

} // namespace

// ---------------------------------------------------------------------------
// Word list

std::vector<list::Word> readWordTable(const std::string& path) {
    // Reads a tab-separated table with one word to a line. A file that cannot be opened and a
    // table that yields no word both throw.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("无法读取词表文件“" + path + "”。");
    std::vector<list::Word> words;
    std::string line;
    // The first line is dropped whatever it holds, so a table without a heading row would lose its
    // first word.
    bool header = true;
    while (std::getline(in, line)) {
        // getline removes the line feed only. Without this a file with CRLF line ends would leave
        // a carriage return in the last field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (header) {
            header = false;
            continue;
        }
        // bh, mc, then the optional lb, sm, jy.
        std::vector<std::string> fields;
        // Cuts at each tab and takes the rest of the line when none is left. "7", tab, "abc", tab
        // gives three fields, the last one empty; an empty line gives one empty field and is
        // passed over by the size test below.
        for (std::size_t at = 0;;) {
            const auto tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        if (fields.size() < 2)
            continue;
        // Pads the absent optional columns with empty strings and drops surplus ones, so that
        // indexes 0 to 4 are valid for every row that gets here.
        fields.resize(5);
        list::Word w;
        w.key = fields[0];
        w.text = list::editorText(fields[1]);
        w.category = fields[2];
        w.reason = fields[3];
        w.suggestion = fields[4];
        words.push_back(std::move(w));
    }
    // An empty list could plant nothing, and recall() gives 1 when there is nothing to find, so a
    // run would look perfect without having tested anything.
    if (words.empty())
        throw std::runtime_error("词表文件“" + path + "”中没有词。");
    return words;
}

// ---------------------------------------------------------------------------
// Labels

Label makeLabel(const std::vector<list::Word>& words, std::uint64_t seed, std::size_t plants) {
    // A single sequence serves the whole label, so the same word list, seed and number of plants
    // give the same text and the same planted offsets.
    Random r(seed);
    // If no entry can be planted, the label is still made, with `planted` left empty.
    const std::vector<std::size_t> usable = plantable(words);

    // The text only ever grows at its end, which is what keeps an offset noted in `planted` right
    // until the label is returned.
    Label label;
    std::u16string& t = label.text;
    t += u"产品名称：" + u16(r.pick(productNames)) + u"\n";

    // Ingredients: Chinese names, and on some labels the INCI names after them.
    t += u"全成分：";
    // 6 to 10 names, counting the fixed first one.
    const std::size_t ingredientCount = 6 + r.below(5);
    std::vector<std::size_t> order(chineseIngredients.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Starting at 1 leaves index 0 in place, and the partner is drawn from i upwards, so index 0
    // is never swapped away later. Only the places that will be printed are settled.
    for (std::size_t i = 1; i < ingredientCount; ++i) // keep 水 first, shuffle the rest
        std::swap(order[i], order[i + r.below(order.size() - i)]);
    for (std::size_t i = 0; i < ingredientCount; ++i)
        t += (i ? u"、" : u"") + u16(chineseIngredients[order[i]]);
    t += u"。\n";
    // The start is drawn anywhere and the run wraps: with 12 names, first 10 and count 4, it takes
    // entries 10, 11, 0 and 1.
    if (r.chance(70)) {
        t += u"INGREDIENTS: ";
        const std::size_t latinCount = 4 + r.below(4);
        const std::size_t first = r.below(latinIngredients.size());
        for (std::size_t i = 0; i < latinCount; ++i)
            t += (i ? u", " : u"") + u16(latinIngredients[(first + i) % latinIngredients.size()]);
        t += u".\n";
    }

    // Claims and usage, where the planted words go: each plant lands before a
    // clause of one of the two paragraphs.
    const std::size_t claimCount = 3 + r.below(3), usageCount = 2 + r.below(3);
    // The clauses are drawn before the plants, so asking for a different number of plants changes
    // neither the clauses nor anything above them.
    const std::vector<std::string_view> claims = drawn(r, claimClauses, claimCount);
    const std::vector<std::string_view> usage = drawn(r, usageClauses, usageCount);
    std::vector<std::size_t> claimPlants, usagePlants; // clause indexes
    std::vector<std::size_t> plantWords;
    // Words are drawn with replacement, so one entry can be planted several times in a label, and
    // several plants can share a clause. About three in four go to the claims.
    for (std::size_t p = 0; p < plants && !usable.empty(); ++p) {
        plantWords.push_back(usable[r.below(usable.size())]);
        if (r.chance(75))
            claimPlants.push_back(r.below(claimCount));
        else
            usagePlants.push_back(r.below(usageCount));
    }
    // The paragraph writer below walks these positions with one forward index, so they must
    // ascend. Sorting parts a position from the word drawn with it: with positions 4 and 0, the
    // first word drawn ends up before clause 0. Nothing depends on that pairing.
    std::sort(claimPlants.begin(), claimPlants.end());
    std::sort(usagePlants.begin(), usagePlants.end());

    // Shared by the paragraph calls: the claims use up the first claimPlants.size() words and the
    // usage paragraph the rest, so each drawn word is written exactly once.
    std::size_t nextWord = 0;
    // Writes the heading, then the clauses joined by commas, each after the words planted before
    // it. `at` must be ascending and hold indexes below clauses.size(); a position beyond the last
    // clause would leave its word unwritten.
    auto paragraph = [&](std::u16string_view heading, const std::vector<std::string_view>& clauses,
                         const std::vector<std::size_t>& at) {
        t += heading;
        std::size_t k = 0;
        for (std::size_t i = 0; i < clauses.size(); ++i) {
            if (i > 0)
                t += u"，";
            for (; k < at.size() && at[k] == i; ++k) {
                const std::size_t w = plantWords[nextWord++];
                // The offset is taken before the word is appended: with 40 code units written, a
                // word of two units is recorded at 40 and fills 40 and 41.
                label.planted.push_back({w, t.size()});
                t += words[w].text;
                // A word standing alone is a claim of its own; otherwise it opens the clause.
                if (r.chance(40))
                    t += u"，";
            }
            t += u16(clauses[i]);
        }
        t += u"。\n";
    };
    // Claims are written before usage, so `planted` ends up in the order of the text.
    paragraph(u"产品功效：", claims, claimPlants);
    paragraph(u"使用方法：", usage, usagePlants);

    // 2 to 4 neighbouring clauses from a drawn start. They go through the same writer with no
    // plant positions.
    std::vector<std::string_view> warnings;
    const std::size_t warningCount = 2 + r.below(3);
    const std::size_t firstWarning = r.below(warningClauses.size());
    for (std::size_t i = 0; i < warningCount; ++i)
        warnings.push_back(warningClauses[(firstWarning + i) % warningClauses.size()]);
    paragraph(u"注意事项：", warnings, {});

    t += u16(r.pick(storageLines)) + u"\n";
    // The last line has no line break after it. Text added later brings its own leading break, and
    // splitting the label into paragraphs gives no empty one at the end.
    t += u16(r.pick(makerLines));
    return label;
}

// Makes a label of headline lines alone, each with one or two planted words. A `lines` of 0 means
// that the number, 1 to 3, is drawn from the seed; that draw does not happen when a number is
// given, so lines == 3 is not the same text as a drawn 3.
Label makeHeadline(const std::vector<list::Word>& words, std::uint64_t seed, std::size_t lines) {
    // Not the sequence of makeLabel's label of the same seed: a front panel
    // holds both.
    Random r(mixed(seed) ^ 0x4845'4144'4C49'4E45ull);
    // Headline lines are never broken when set, so a long entry would widen the whole page. That
    // is why the length is limited here and not in makeLabel.
    const std::vector<std::size_t> usable = plantable(words, longestHeadlineWord);
    if (lines == 0)
        lines = 1 + r.below(3);
    Label label;
    // Must not be called while `usable` is empty, as there would be no index to pick. The loop
    // condition below sees to that.
    const auto plant = [&] {
        const std::size_t w = usable[r.below(usable.size())];
        label.planted.push_back({w, label.text.size()});
        label.text += words[w].text;
    };
    // With nothing to plant the label stays empty and headlineLines stays 0.
    for (std::size_t l = 0; l < lines && !usable.empty(); ++l) {
        if (l > 0)
            label.text += u'\n';
        label.text += u16(r.pick(headlineOpenings));
        plant();
        // A claim of two words on some lines ("…销量第一，最佳…").
        if (r.chance(40)) {
            label.text += u"，";
            plant();
        } else {
            label.text += u16(r.pick(headlineClosings));
        }
        // setLabel sets this many paragraphs from the start of the text in the headline font, so
        // the count has to match the line breaks written above.
        ++label.headlineLines;
    }
    return label;
}

// ---------------------------------------------------------------------------
// Conditions

const std::vector<ConditionInfo>& conditions() {
    // Every condition is to find at least 99 % of the planted words, as hits or
    // disputed readings; a page of body text is to take at most a second of the
    // helper's processor time, a front panel a second and a half.
    static const std::vector<ConditionInfo> all{
        {Condition::PdfText, "pdf-text", "PDF 文字层", "100 %", 1.0, 1.0},
        {Condition::PdfOutlined, "pdf-outlined", "PDF 转曲（无文字层）", "≥ 99 %", 0.99, 1.0},
        {Condition::Image300, "image-300", "PNG 300 dpi, 10 pt", "≥ 99 %", 0.99, 1.0},
        {Condition::Image150, "image-150", "PNG 150 dpi, 10 pt", "≥ 99 %", 0.99, 1.0},
        {Condition::Image300At8, "image-300-8pt", "PNG 300 dpi, 8 pt", "≥ 99 %", 0.99, 1.0},
        {Condition::Image300At6, "image-300-6pt", "PNG 300 dpi, 6 pt", "≥ 99 %", 0.99, 1.0},
        {Condition::Image150At6, "image-150-6pt", "PNG 150 dpi, 6 pt", "≥ 99 %", 0.99, 1.0},
        {Condition::Coloured, "coloured", "彩色底彩色字 300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::Reversed, "reversed", "反白（深底浅字）300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::Skewed, "skewed", "倾斜 2°，JPEG 300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::TwoColumns, "two-columns", "双栏 PNG 300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::Headline24, "headline-24", "标题 24 pt，300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::Headline36, "headline-36", "标题 36 pt，300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::Headline48, "headline-48", "标题 48 pt，300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::Headline72, "headline-72", "标题 72 pt，300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::Headline96, "headline-96", "标题 96 pt，300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::Headline144, "headline-144", "标题 144 pt，300 dpi", "≥ 99 %", 0.99, 1.0},
        {Condition::FrontPanel, "front-panel", "正面：60 pt 标题 + 8–10 pt 正文", "≥ 99 %", 0.99,
         1.5},
        {Condition::ThreeLines40, "three-lines-40", "三行 40 pt 标题", "≥ 99 %", 0.99, 1.0},
        {Condition::WhiteOnColour, "white-on-colour", "彩色底白字 64 pt", "≥ 99 %", 0.99, 1.0},
        {Condition::PhotoBody, "photo-body",
         "拍照样正文 10 pt（旋转 1–3°、光照不匀、模糊、JPEG 60）", "≥ 99 %", 0.99, 1.0},
        {Condition::PhotoHeadline, "photo-headline", "拍照样标题 36–72 pt", "≥ 99 %", 0.99, 1.0},
        {Condition::DroppedLines, "dropped-lines", "正文 10 pt + 浅色行、贴边行", "≥ 99 %", 0.99,
         1.0},
        {Condition::DroppedUnderHeadline, "dropped-lines-panel",
         "正面（60 pt 标题 + 8–10 pt 正文）+ 浅色行、贴边行", "≥ 99 %", 0.99, 1.5},
    };
    // Built on the first call and kept, so references to its entries stay valid. run() goes
    // through it in this order, which makes it the order of the report. The short names also
    // become parts of file names, so they must differ from one another and suit a path.
    return all;
}

// A linear search. A Condition without a row in the table throws, so a new enumerator needs its
// row there too.
const ConditionInfo& info(Condition condition) {
    for (const ConditionInfo& i : conditions())
        if (i.condition == condition)
            return i;
    throw std::logic_error("unknown condition");
}

// Gives the installed families in the order wanted here, possibly none; run() and
// writeBatchFiles() treat none as an error. Labels take fonts in turn, so which families are
// installed decides the font a given label gets.
std::vector<QString> installedFonts() {
    static const char* const wanted[] = {"AR PL UMing CN", "WenQuanYi Zen Hei", "Noto Sans CJK SC",
                                         "Noto Serif CJK SC"};
    std::vector<QString> fonts;
    for (const char* family : wanted)
        if (QFontDatabase::hasFamily(QString::fromUtf8(family)))
            fonts.push_back(QString::fromUtf8(family));
    return fonts;
}

namespace {

// The headline conditions' type sizes, in points.
constexpr std::array<std::pair<Condition, double>, 6> headlineSizes{{
    {Condition::Headline24, 24},
    {Condition::Headline36, 36},
    {Condition::Headline48, 48},
    {Condition::Headline72, 72},
    {Condition::Headline96, 96},
    {Condition::Headline144, 144},
}};

// The type size of a headline condition; nothing for the others.
std::optional<double> headlineSize(Condition condition) {
    // This table does two jobs: labelFor gives a condition found here headline text, and styleOf
    // takes its size from it.
    for (const auto& [headline, points] : headlineSizes)
        if (headline == condition)
            return points;
    return std::nullopt;
}

// A headline of one or two lines over a label.
Label frontPanel(const std::vector<list::Word>& words, std::uint64_t seed) {
    // One or two lines, chosen from the seed. The count passed is never 0, which makeHeadline
    // would take as leave to draw up to three.
    Label panel = makeHeadline(words, seed, 1 + mixed(seed) % 2);
    const Label body = makeLabel(words, seed);
    // Added before the offsets are moved, as they have to count it: after a headline of 12 code
    // units the body starts at 13, and a word at 30 in the body becomes 43 in the panel.
    panel.text += u'\n';
    for (const Planted& p : body.planted)
        panel.planted.push_back({p.word, p.offset + panel.text.size()});
    panel.text += body.text;
    return panel;
}

// `label` with two droppable lines after it, each a claim with a word planted.
Label withDroppableLines(Label label, const std::vector<list::Word>& words, std::uint64_t seed) {
    // The constant gives these lines a sequence of their own, apart from those that made the label
    // and headline of the same seed.
    Random r(mixed(seed) ^ 0x4452'4F50ull);
    const std::vector<std::size_t> usable = plantable(words, longestHeadlineWord);
    // Two lines, because setLabel sets the first as the faint one and the other at the edge. They
    // are not broken either, hence the same limit on the word's length.
    for (std::size_t l = 0; l < 2 && !usable.empty(); ++l) {
        label.text += u"\n本品";
        const std::size_t w = usable[r.below(usable.size())];
        label.planted.push_back({w, label.text.size()});
        label.text += words[w].text + u"，" + u16(r.pick(claimClauses));
        // setLabel takes this many paragraphs from the end of the text and droppedLines finds the
        // same lines by it, so nothing may be appended after them.
        ++label.droppableLines;
    }
    return label;
}

} // namespace

// Conditions that reach makeLabel get the same text for the same seed, so their results differ
// through the drawing and not the wording. The headline sizes are likewise compared on one
// headline.
Label labelFor(Condition condition, const std::vector<list::Word>& words, std::uint64_t seed) {
    if (headlineSize(condition))
        return makeHeadline(words, seed);
    switch (condition) {
    case Condition::WhiteOnColour:
    case Condition::PhotoHeadline:
        return makeHeadline(words, seed);
    case Condition::ThreeLines40:
        return makeHeadline(words, seed, 3);
    case Condition::FrontPanel:
        return frontPanel(words, seed);
    case Condition::DroppedLines:
        return withDroppableLines(makeLabel(words, seed), words, seed);
    case Condition::DroppedUnderHeadline:
        return withDroppableLines(frontPanel(words, seed), words, seed);
    default:
        return makeLabel(words, seed);
    }
}

namespace {

// The defaults describe the plain case, black 10 pt text on white in a 300 dpi PNG; styleOf
// changes only what a condition needs to differ in.
struct Style {
    bool pdf = false;
    bool outlined = false;
    // Pixels per inch of a picture, or the writer's resolution for a PDF. All lengths on the page
    // are worked out from it.
    double dpi = 300;
    double points = 10;
    QColor ground = Qt::white;
    QColor ink = Qt::black;
    // Used for pictures only; the PDF branch of render() does not turn the page.
    double degrees = 0;
    bool twoColumns = false;
    // The format decides how the picture is encoded and the extension only names the file, so the
    // two have to be changed together.
    const char* format = "PNG";
    const char* extension = ".png";
    int quality = -1;           // of a JPEG; -1: the writer's default
    double headlinePoints = 60; // the size of a label's headline lines
    bool photographed = false;  // lit unevenly and blurred (see photograph())
};

// `variant` stands for a label's own choice among colours, sizes and angles. Each is taken from it
// by a remainder, so any value will do.
Style styleOf(Condition condition, std::uint64_t variant) {
    Style s;
    switch (condition) {
    case Condition::PdfText:
        s.pdf = true;
        s.dpi = 600;
        break;
    case Condition::PdfOutlined:
        s.pdf = true;
        s.outlined = true;
        s.dpi = 600;
        break;
    case Condition::Image300:
        break;
    case Condition::Image150:
        s.dpi = 150;
        break;
    case Condition::Image300At8:
        s.points = 8;
        break;
    case Condition::Image300At6:
        s.points = 6;
        break;
    case Condition::Image150At6:
        s.dpi = 150;
        s.points = 6;
        break;
    case Condition::Coloured: {
        static const std::array<std::pair<QColor, QColor>, 4> pairs{{
            {QColor(0xF6, 0xE3, 0xA1), QColor(0x7A, 0x1F, 0x1F)},
            {QColor(0xCD, 0xE8, 0xF6), QColor(0x1F, 0x3A, 0x7A)},
            {QColor(0xF9, 0xD5, 0xDA), QColor(0x2E, 0x5E, 0x2E)},
            {QColor(0xD8, 0xF0, 0xD0), QColor(0xA0, 0x30, 0x60)},
        }};
        // Ground and ink use the same index so that they stay a matched pair: variant 6 gives 6 %
        // 4 = 2, the third pair.
        s.ground = pairs[variant % pairs.size()].first;
        s.ink = pairs[variant % pairs.size()].second;
        break;
    }
    case Condition::Reversed: {
        static const std::array<std::pair<QColor, QColor>, 3> pairs{{
            {QColor(0x1B, 0x2A, 0x49), QColor(0xFF, 0xFF, 0xFF)},
            {QColor(0x10, 0x10, 0x10), QColor(0xF5, 0xE6, 0xB8)},
            {QColor(0x5A, 0x10, 0x20), QColor(0xF0, 0xF0, 0xF0)},
        }};
        s.ground = pairs[variant % pairs.size()].first;
        s.ink = pairs[variant % pairs.size()].second;
        break;
    }
    case Condition::Skewed:
        s.degrees = 2;
        s.format = "JPG";
        s.extension = ".jpg";
        s.quality = 80;
        break;
    case Condition::TwoColumns:
        s.twoColumns = true;
        break;
    case Condition::FrontPanel:
    case Condition::DroppedUnderHeadline:
        // 8, 9 or 10 pt body text; the headline keeps the default 60 pt.
        s.points = 8 + static_cast<double>(variant % 3);
        break;
    case Condition::ThreeLines40:
        s.headlinePoints = 40;
        break;
    case Condition::WhiteOnColour: {
        static const std::array<QColor, 4> grounds{
            QColor(0xC8, 0x10, 0x2E), QColor(0x00, 0x57, 0xB8), QColor(0x00, 0x7A, 0x3D),
            QColor(0xE8, 0x77, 0x22)};
        s.ground = grounds[variant % grounds.size()];
        s.ink = Qt::white;
        s.headlinePoints = 64;
        break;
    }
    case Condition::PhotoHeadline:
        // Picks one of three sizes, then falls through so that photographed headlines get the same
        // turn, light and compression as photographed body text.
        s.headlinePoints = std::array{36.0, 56.0, 72.0}[variant % 3];
        [[fallthrough]];
    // The lowest bit gives the direction and the rest the angle, in tenths of a degree. For
    // variant 45, 45 / 2 is 22, 22 % 21 is 1, so the angle is 1.1 degrees, and as 45 is odd it is
    // -1.1.
    case Condition::PhotoBody:
        // 1.0 to 3.0 degrees, either way.
        s.degrees = (1.0 + static_cast<double>(variant / 2 % 21) / 10) * (variant % 2 ? -1 : 1);
        s.photographed = true;
        s.format = "JPG";
        s.extension = ".jpg";
        s.quality = 60;
        break;
    default:
        // Sets the size for conditions in the headline table and leaves the default for all others
        // that get here.
        s.headlinePoints = headlineSize(condition).value_or(s.headlinePoints);
        break;
    }
    return s;
}

// One line of set text: its characters, where its baseline starts, in device
// pixels, and what kind of line it is.
enum class LineKind { Body, Headline, Faint, Edge };

struct SetLine {
    QString text;
    // The left end of the baseline, which is what drawText and addText expect, not the top left
    // corner of the line.
    QPointF baseline;
    LineKind kind = LineKind::Body;
};

// Positions are measured from the page's top left corner before any turning, so render() must pass
// them and the boxes through the same transform.
struct SetPage {
    std::vector<SetLine> lines;
    QSizeF size;                   // device pixels
    std::vector<QRectF> droppable; // the boxes of the Faint and Edge lines
};

// Sets the label's paragraphs in one or two columns of a label-sized page:
// lines broken as Qt breaks Chinese text (between any two ideographs, so words
// are split across lines as on real labels), a gap between paragraphs. Two
// columns take whole paragraphs, the first column about half the height. A
// headline's lines come first, each unbroken, the page as wide as the widest;
// droppable lines last: a faint one below the text, and one against the
// page's bottom right corner, `variant` saying how faint and how close.
SetPage setLabel(const Label& label, const QFont& font, const QFont& headlineFont,
                 const Style& style, std::uint64_t variant) {
    // Device pixels per millimetre: at 300 dpi about 11.8, which makes the 5 mm margin about 59
    // pixels.
    const double mm = style.dpi / 25.4;
    const double margin = 5 * mm;
    const double columnWidth = (style.twoColumns ? 58 : 70) * mm;
    const double columnGap = 6 * mm;
    const QFontMetricsF metrics(font);
    const double leading = metrics.height() * 0.3;
    const double paragraphGap = metrics.height() * 0.6;
    const QFontMetricsF headlineMetrics(headlineFont);

    // Splitting gives at least one paragraph, an empty one for empty text, so count is never 0.
    const QStringList paragraphs = QString::fromStdU16String(label.text).split(u'\n');
    const auto count = static_cast<std::size_t>(paragraphs.size());
    // The two limits keep headlines + droppable within count. The subtractions below are unsigned
    // and would wrap otherwise.
    const std::size_t headlines = std::min(label.headlineLines, count);
    const std::size_t droppable = std::min(label.droppableLines, count - headlines);

    SetPage page;
    double y = margin, widest = 0;
    for (std::size_t i = 0; i < headlines; ++i) {
        const QString& line = paragraphs[static_cast<qsizetype>(i)];
        page.lines.push_back(
            {line, QPointF(margin, y + headlineMetrics.ascent()), LineKind::Headline});
        // Unbroken lines can be wider than the column, so the page width has to follow the widest
        // of them.
        widest = std::max(widest, headlineMetrics.horizontalAdvance(line));
        y += headlineMetrics.height() * 1.2;
    }
    // False for a label that is all headline. Its page is then sized from the headline lines
    // alone, without the column width.
    const bool body = headlines + droppable < count;
    if (headlines > 0 && body)
        y += headlineMetrics.height() * 0.3;

    // Paragraphs are first set on their own, because the column each belongs to is known only once
    // the height of all of them is.
    struct Block {
        std::vector<SetLine> lines; // positions relative to the block's top
        double height = 0;
    };
    std::vector<Block> blocks;
    for (std::size_t i = headlines; i < count - droppable; ++i) {
        const QString& paragraph = paragraphs[static_cast<qsizetype>(i)];
        Block block;
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        double at = 0;
        // A line has no length or height until its width is set, so setLineWidth must come before
        // the line is measured. createLine gives an invalid line when the text is used up.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(columnWidth);
            line.setPosition(QPointF(0, at));
            // Copies just this line's characters, so that paint() can draw lines one by one
            // without the layout.
            block.lines.push_back({paragraph.mid(line.textStart(), line.textLength()),
                                   QPointF(0, at + line.ascent())});
            at += line.height() + leading;
        }
        layout.endLayout();
        block.height = at;
        blocks.push_back(std::move(block));
    }

    // Counts the gap after every block, as y does below, so that the two can be compared.
    double total = 0;
    for (const Block& b : blocks)
        total += b.height + paragraphGap;

    // Both columns start here, below any headline.
    const double top = y;
    double x = margin, tallest = 0;
    bool secondColumn = false;
    for (const Block& b : blocks) {
        // Tested before a block is placed, so no paragraph is divided. With blocks of 100, 80, 60
        // and 40 including gaps, half the total is 140: the second still starts at 100 in the
        // first column, the third would start at 180 and opens the second column.
        if (style.twoColumns && !secondColumn && y - top >= total / 2) {
            // The first column's end must be noted before y goes back to the top, as either column
            // may turn out the longer.
            tallest = std::max(tallest, y);
            secondColumn = true;
            x = margin + columnWidth + columnGap;
            y = top;
        }
        for (const SetLine& l : b.lines)
            page.lines.push_back({l.text, QPointF(x, y + l.baseline.y())});
        y += b.height + paragraphGap;
    }
    tallest = std::max(tallest, y);
    if (body)
        widest = std::max(widest, columnWidth + (style.twoColumns ? columnGap + columnWidth : 0));
    const double width = 2 * margin + widest;
    // Takes off the space that follows the last line: the gap after a block, or the extra fifth of
    // a headline's 1.2 line step. With a headline height of 100, two lines move y by 240 and the
    // text ends at 220.
    double bottom = body ? tallest - paragraphGap : y - headlineMetrics.height() * 0.2;
    double height = bottom + margin;

    // Droppable lines: the faint one below the text, the other flush with the
    // bottom right corner, 0 or 1 pixel from both edges.
    const double edgeGap = static_cast<double>(variant % 2);
    // The first droppable paragraph is the faint one and any later one is set at the edge. Each is
    // placed below the `bottom` left by the one before.
    for (std::size_t i = count - droppable; i < count; ++i) {
        const QString& line = paragraphs[static_cast<qsizetype>(i)];
        const bool faint = i == count - droppable;
        const double advance = metrics.horizontalAdvance(line);
        const double left = faint ? margin : width - edgeGap - advance;
        const double baseline = bottom + paragraphGap + metrics.ascent();
        page.lines.push_back(
            {line, QPointF(left, baseline), faint ? LineKind::Faint : LineKind::Edge});
        // The box spans ascent to descent around the baseline. Boxes are added in the order of the
        // text, which droppedLines relies on to pair them with lines.
        page.droppable.emplace_back(left, baseline - metrics.ascent(), advance, metrics.height());
        bottom = baseline + metrics.descent();
        // Set again for each line, so the last one decides: after an edge line the page ends 0 or
        // 1 pixel below it, with no margin.
        height = bottom + (faint ? margin : edgeGap);
    }
    page.size = QSizeF(width, height);
    return page;
}

// The size is given in pixels so that it depends on the wanted resolution and not on the screen's.
// It is rounded to whole pixels: 10 pt gives 42 at 300 dpi (41.67) and 83 at 600 dpi (83.33).
QFont fontFor(const QString& family, double points, double dpi) {
    QFont font(family);
    font.setPixelSize(static_cast<int>(std::lround(points * dpi / 72)));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// The ink of a faint line: a quarter to two fifths of the way from the ground
// to the ink.
QColor faintInk(const Style& style, std::uint64_t variant) {
    // Halving the variant first leaves out the bit that sets the edge gap, so faintness and gap
    // vary independently. Black on white at 0.25 gives 255 - 63.75, rounded to 191.
    const double f = std::array{0.25, 0.32, 0.4}[variant / 2 % 3];
    const auto mix = [&](int ground, int ink) {
        return static_cast<int>(std::lround(ground + (ink - ground) * f));
    };
    return QColor(mix(style.ground.red(), style.ink.red()),
                  mix(style.ground.green(), style.ink.green()),
                  mix(style.ground.blue(), style.ink.blue()));
}

// Draws in page coordinates and leaves any turning to the painter's transform. The font passed for
// the body also serves the faint and edge lines.
void paint(QPainter& painter, const SetPage& page, const QFont& font, const QFont& headlineFont,
           const Style& style, std::uint64_t variant) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const auto fontOf = [&](const SetLine& l) -> const QFont& {
        return l.kind == LineKind::Headline ? headlineFont : font;
    };
    // Glyphs filled as one path leave no characters in a PDF, which is the point of the outlined
    // condition. One path has one ink, so this branch suits labels without a faint line, as
    // makeLabel's are.
    if (style.outlined) {
        QPainterPath outlines;
        for (const SetLine& l : page.lines)
            outlines.addText(l.baseline, fontOf(l), l.text);
        painter.fillPath(outlines, style.ink);
        return;
    }
    for (const SetLine& l : page.lines) {
        painter.setFont(fontOf(l));
        painter.setPen(l.kind == LineKind::Faint ? faintInk(style, variant) : style.ink);
        painter.drawText(l.baseline, l.text);
    }
}

// A photograph of a print: lit from one corner (the far corner about 40 %
// darker) and slightly out of focus (a 3 × 3 Gaussian blur, σ about 0.85 pixel).
void photograph(QImage& image, std::uint64_t variant) {
    // Works on the pixels in place and reads each scan line as QRgb, so the image must be in a
    // 32-bit format.
    const int w = image.width(), h = image.height();
    // The two lowest bits choose the lit corner: 0 is top left, 1 top right, 2 bottom left, 3
    // bottom right.
    const bool fromLeft = variant % 2 == 0, fromTop = variant / 2 % 2 == 0;
    const double span = static_cast<double>(w) + h;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // d is the distance from the lit corner along both axes, 0 there and just under 1 at
            // the opposite one. The light thus falls from 1 to about 0.6, and white 255 to about
            // 153.
            const double d = ((fromLeft ? x : w - 1 - x) + (fromTop ? y : h - 1 - y)) / span;
            const double light = 1.0 - 0.4 * d;
            const QRgb c = row[x];
            row[x] = qRgb(static_cast<int>(qRed(c) * light), static_cast<int>(qGreen(c) * light),
                          static_cast<int>(qBlue(c) * light));
        }
    }
    // Separable [1 2 1] / 4, rows then columns, edges repeated.
    const auto blur = [](QRgb a, QRgb b, QRgb c) {
        // Adding 2 before the division by 4 rounds to the nearest value. For 0, 255, 255 it gives
        // 767 / 4 = 191.
        return qRgb((qRed(a) + 2 * qRed(b) + qRed(c) + 2) / 4,
                    (qGreen(a) + 2 * qGreen(b) + qGreen(c) + 2) / 4,
                    (qBlue(a) + 2 * qBlue(b) + qBlue(c) + 2) / 4);
    };
    // A copy of the row or column being blurred. Without it a pixel would be mixed with a
    // neighbour already blurred. It is as long as the longer side, to serve both passes.
    std::vector<QRgb> line(static_cast<std::size_t>(std::max(w, h)));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::copy(row, row + w, line.begin());
        for (int x = 0; x < w; ++x)
            row[x] = blur(line[static_cast<std::size_t>(std::max(x - 1, 0))],
                          line[static_cast<std::size_t>(x)],
                          line[static_cast<std::size_t>(std::min(x + 1, w - 1))]);
    }
    // Runs on the result of the row pass, and the two together make the 3 × 3 blur.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            line[static_cast<std::size_t>(y)] =
                reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
        for (int y = 0; y < h; ++y)
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] =
                blur(line[static_cast<std::size_t>(std::max(y - 1, 0))],
                     line[static_cast<std::size_t>(y)],
                     line[static_cast<std::size_t>(std::min(y + 1, h - 1))]);
    }
}

} // namespace

// Writes the label to `pathStem` plus the style's extension and returns the path, the size and the
// droppable boxes in the coordinates of the finished page. A file that cannot be written throws
// std::runtime_error.
Rendered render(const Label& label, Condition condition, const QString& family,
                const std::string& pathStem) {
    // The same text gets the same variant whatever the font or path. The value of std::hash is
    // left to the standard library, so a different library may choose other colours and angles for
    // the same label.
    const std::uint64_t variant = std::hash<std::u16string>{}(label.text);
    const Style style = styleOf(condition, variant);
    const QFont font = fontFor(family, style.points, style.dpi);
    const QFont headlineFont = fontFor(family, style.headlinePoints, style.dpi);
    const SetPage page = setLabel(label, font, headlineFont, style, variant);
    Rendered out;
    out.path = pathStem + (style.pdf ? ".pdf" : style.extension);
    const QString qpath = QString::fromStdString(out.path);
    if (style.pdf) {
        QPdfWriter writer(qpath);
        // Must equal the style's dpi, so that one painter unit is one of the pixels setLabel
        // counted in.
        writer.setResolution(static_cast<int>(style.dpi));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // Turns pixels into millimetres: the 70 mm column and two 5 mm margins are about 1890
        // pixels at 600 dpi and come back as 80 mm. ExactMatch keeps Qt from replacing the size
        // with a standard one close to it.
        writer.setPageSize(QPageSize(
            QSizeF(page.size.width() * 25.4 / style.dpi, page.size.height() * 25.4 / style.dpi),
            QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        writer.setCreator(QStringLiteral("quillora-bench-artwork"));
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("无法写入“" + out.path + "”。");
        paint(painter, page, font, headlineFont, style, variant);
        // Ending the painter completes the PDF, which has to be done before the caller hands the
        // file to the extractor.
        painter.end();
        out.size = page.size.toSize();
        for (const QRectF& box : page.droppable)
            out.droppable.push_back(box.toAlignedRect());
        return out;
    }
    // A photographed page is turned on a picture large enough to hold all of
    // it; the skewed one keeps its page's size.
    QSizeF size = page.size;
    // The upright box around the turned page. A page of 800 × 1000 turned by 3 degrees needs about
    // 851.2 × 1040.5 and gets a picture of 852 × 1041.
    if (style.photographed)
        size = QTransform().rotate(style.degrees).mapRect(QRectF(QPointF(0, 0), page.size)).size();
    // photograph() depends on this format for its access to the pixels.
    QImage image(static_cast<int>(std::ceil(size.width())),
                 static_cast<int>(std::ceil(size.height())), QImage::Format_RGB32);
    // Qt gives a null image when the size is invalid or the memory cannot be had.
    if (image.isNull())
        throw std::runtime_error("无法写入“" + out.path + "”：图片太大。");
    QTransform turn;
    if (style.degrees != 0) {
        const QPointF centre(image.width() / 2.0, image.height() / 2.0);
        const QPointF pageCentre =
            style.photographed ? QPointF(page.size.width() / 2, page.size.height() / 2) : centre;
        // Applied to a point from the last call to the first: the page's centre goes to the
        // origin, the page is turned there, then moved to the picture's centre.
        turn.translate(centre.x(), centre.y());
        turn.rotate(style.degrees);
        turn.translate(-pageCentre.x(), -pageCentre.y());
    }
    // The whole picture is filled, not just the page, so the corners laid bare by the turn have
    // the label's own ground.
    image.fill(style.ground);
    // Stores the resolution in the picture: 300 dpi is 11811 dots per metre.
    const int dotsPerMetre = static_cast<int>(std::lround(style.dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    {
        // The inner scope ends the painter before the pixels are changed directly and the picture
        // is saved.
        QPainter painter(&image);
        painter.setTransform(turn);
        paint(painter, page, font, headlineFont, style, variant);
    }
    // Light and blur come before saving, so that the JPEG compression works on the photographed
    // picture.
    if (style.photographed)
        photograph(image, variant);
    if (!image.save(qpath, style.format, style.quality))
        throw std::runtime_error("无法写入“" + out.path + "”。");
    out.size = image.size();
    // The boxes go through the same transform as the text. A turned box is widened to the upright
    // rectangle around it.
    for (const QRectF& box : page.droppable)
        out.droppable.push_back(turn.mapRect(box).toAlignedRect());
    return out;
}

// Writes `labels` pictures, then raster.pdf with each of them on a page and repeat.pdf with the
// first one on `repeats` pages. `labels` must be at least 1, since repeat.pdf needs a first
// picture.
void writeBatchFiles(const std::vector<list::Word>& words, const std::string& folder,
                     std::uint64_t seed, std::size_t labels, std::size_t repeats) {
    const std::vector<QString> fonts = installedFonts();
    if (fonts.empty())
        throw std::runtime_error("没有找到可用的中文字体（fc-list :lang=zh）。");
    std::vector<QImage> pictures;
    for (std::size_t i = 0; i < labels; ++i) {
        // Pads to two digits: i = 8 gives 09 and i = 9 gives 10.
        const std::string number = (i < 9 ? "0" : "") + std::to_string(i + 1);
        const std::string path = render(makeLabel(words, seed + i), Condition::Image300,
                                        fonts[i % fonts.size()], folder + "/label-" + number)
                                     .path;
        // Read back from the file, so the PDFs hold the pictures as they were saved.
        pictures.emplace_back(QString::fromStdString(path));
        if (pictures.back().isNull())
            throw std::runtime_error("无法读取“" + path + "”。");
    }
    // Each picture fills a page of its own size at its resolution.
    const auto pdf = [&](const std::string& path, const std::vector<const QImage*>& pages) {
        QPdfWriter writer(QString::fromStdString(path));
        // The same 300 dpi at which Image300 pictures are drawn, so a picture's pixel is one unit
        // on the page.
        writer.setResolution(300);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setCreator(QStringLiteral("quillora-bench-artwork"));
        QPainter painter;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const QImage& picture = *pages[i];
            // A page size applies to the page started next, so it is set before begin() or
            // newPage().
            writer.setPageSize(
                QPageSize(QSizeF(picture.width() * 25.4 / 300, picture.height() * 25.4 / 300),
                          QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
            // begin() opens the first page itself; calling newPage() for it too would leave an
            // empty page in front.
            if (i == 0 ? !painter.begin(&writer) : !writer.newPage())
                throw std::runtime_error("无法写入“" + path + "”。");
            painter.drawImage(QRect(0, 0, picture.width(), picture.height()), picture);
        }
        painter.end();
    };
    // These are pointers into `pictures`, taken only now that the vector has stopped growing, as
    // growth could move its elements.
    std::vector<const QImage*> all, repeated(repeats, &pictures.front());
    for (const QImage& picture : pictures)
        all.push_back(&picture);
    pdf(folder + "/raster.pdf", all);
    pdf(folder + "/repeat.pdf", repeated);
}

// ---------------------------------------------------------------------------
// Scoring

namespace {

// The code points of `text` that are not white space.
std::vector<char32_t> visibleCharacters(std::u16string_view text) {
    // Code points, so that a character made of two UTF-16 units counts once. White space is left
    // out because lines are broken in other places on the page than in the label's text.
    std::vector<char32_t> out;
    const QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    for (const char32_t c : s.toUcs4())
        if (!QChar::isSpace(c))
            out.push_back(c);
    return out;
}

// Levenshtein distance, with insertion, deletion and substitution each costing 1. It keeps two
// rows instead of the full table, so memory grows with b alone and time with the product of both
// lengths.
std::size_t editDistance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    // The row for an empty prefix of a: j insertions make the first j characters of b.
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // The finished row becomes `previous`, which is also where the result is read. For an
        // empty a the loop does not run and the result is b.size().
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The editor's form of a text: each line break one paragraph separator.
std::u16string editorForm(std::u16string_view text) {
    // A carriage return is skipped only when a line feed follows it, so CRLF gives one separator
    // and a lone CR or LF one as well. Each CRLF shortens the text, so offsets into the input do
    // not hold for the result.
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue;
        out += text[i] == u'\r' || text[i] == u'\n' ? u'\u2029' : text[i];
    }
    return out;
}

// Hits per list entry.
std::vector<std::int64_t> hitsPerWord(std::u16string_view text,
                                      const std::vector<list::Word>& words,
                                      check::CheckEngine& engine) {
    // Indexed like `words`, with 0 for entries not found. The list and engine must be the same for
    // the source and the extracted text, or the counts could not be compared. Source hits can
    // exceed the planted words where neutral wording forms a listed word by chance.
    std::vector<std::int64_t> counts(words.size());
    const std::u16string form = editorForm(text);
    engine.check(words, form).forEachHit([&](const check::Hit& h) { ++counts[h.word]; });
    return counts;
}

} // namespace

// Adds counts and not ratios, so a total weighs each label by its characters and hits.
Score& Score::operator+=(const Score& o) {
    sourceCharacters += o.sourceCharacters;
    editDistance += o.editDistance;
    sourceHits += o.sourceHits;
    extractedHits += o.extractedHits;
    matchedHits += o.matchedHits;
    return *this;
}

double Score::characterAccuracy() const {
    // Nothing to read counts as fully read, which also avoids dividing by zero.
    if (sourceCharacters == 0)
        return 1;
    // Surplus text can make the distance larger than the source: 15 edits on 10 characters would
    // give -0.5, which is cut to 0.
    return std::max(0.0,
                    1 - static_cast<double>(editDistance) / static_cast<double>(sourceCharacters));
}

double Score::recall() const {
    // 1 when the source has no hits. score() counts at most sourceHits as matched, so it cannot
    // exceed 1.
    return sourceHits == 0 ? 1 : static_cast<double>(matchedHits) / static_cast<double>(sourceHits);
}

double Score::precision() const {
    // 1 when nothing was found, so a file that yielded no text has full precision and shows its
    // failure in the recall alone.
    return extractedHits == 0
               ? 1
               : static_cast<double>(matchedHits) / static_cast<double>(extractedHits);
}

// Compares hit counts entry by entry, without regard to where in the text a hit lies. `disputed`
// holds word indexes, and an index given twice counts as two more finds.
Score score(std::u16string_view source, std::u16string_view extracted,
            const std::vector<list::Word>& words, check::CheckEngine& engine,
            const std::vector<std::size_t>& disputed) {
    Score s;
    const auto a = visibleCharacters(source);
    const auto b = visibleCharacters(extracted);
    s.sourceCharacters = a.size();
    s.editDistance = editDistance(a, b);
    const auto expected = hitsPerWord(source, words, engine);
    auto found = hitsPerWord(extracted, words, engine);
    // A disputed reading counts as found, which helps recall, but also adds to the extracted hits
    // and so costs precision when the source does not have the word.
    for (const std::size_t w : disputed)
        ++found[w];
    for (std::size_t w = 0; w < words.size(); ++w) {
        s.sourceHits += expected[w];
        s.extractedHits += found[w];
        // With 2 expected and 3 found, 2 match: recall stays whole and precision drops.
        s.matchedHits += std::min(expected[w], found[w]);
    }
    return s;
}

// Lists the entries behind a score: those the extraction fell short of or, with `invented`, those
// it has too many of. It counts as score() does, disputed readings included, so the two agree.
std::vector<std::size_t> missedWords(std::u16string_view source, std::u16string_view extracted,
                                     const std::vector<list::Word>& words,
                                     check::CheckEngine& engine,
                                     const std::vector<std::size_t>& disputed, bool invented) {
    auto expected = hitsPerWord(source, words, engine);
    auto found = hitsPerWord(extracted, words, engine);
    for (const std::size_t w : disputed)
        ++found[w];
    // Swapping the counts turns the surplus into a shortfall, so one loop serves both questions.
    if (invented)
        std::swap(expected, found);
    std::vector<std::size_t> missed;
    // An entry is listed once for each missing hit: with 3 expected and 1 found it appears twice,
    // with found >= expected not at all.
    for (std::size_t w = 0; w < words.size(); ++w)
        for (std::int64_t k = found[w]; k < expected[w]; ++k)
            missed.push_back(w);
    return missed;
}

std::vector<std::size_t> disputedWords(const extract::Extraction& extraction,
                                       std::u16string_view text,
                                       const std::vector<list::Word>& words,
                                       check::CheckEngine& engine) {
    // The disputed lines come from the pages and the readings are made against `text`, so `text`
    // must be this same extraction's.
    const std::vector<check::DisputedLine> lines = check::disputedLinesOf(extraction.pages);
    std::vector<std::size_t> out;
    // One index per reading, so an entry can appear more than once.
    for (const check::Variant& v :
         check::disputedReadings(engine.matcherFor(words), editorForm(text), lines))
        out.push_back(v.word);
    return out;
}

LineFates& LineFates::operator+=(LineFate fate) {
    ++lines;
    // The conditional chooses which counter to raise, and exactly one is. That keeps lines equal
    // to read + reported + silent, which adding two totals preserves.
    ++(fate == LineFate::Read ? read : fate == LineFate::Reported ? reported : silent);
    return *this;
}

LineFates& LineFates::operator+=(const LineFates& o) {
    lines += o.lines;
    read += o.read;
    reported += o.reported;
    silent += o.silent;
    return *this;
}

// Gives one fate per droppable line, in the order of the text. A line is Read when no word planted
// in it falls short, else Reported when an unread box touches it, else Silent.
std::vector<LineFate> droppedLines(const Label& label, const Rendered& rendered,
                                   const extract::Extraction& extraction,
                                   std::u16string_view extracted,
                                   const std::vector<list::Word>& words, check::CheckEngine& engine,
                                   const std::vector<std::size_t>& disputed) {
    // The counts cover the whole text and not the line, so a word that also stands elsewhere and
    // was missed there counts against this line too.
    const auto expected = hitsPerWord(label.text, words, engine);
    auto found = hitsPerWord(extracted, words, engine);
    for (const std::size_t w : disputed)
        ++found[w];
    // The unread boxes in the rendered picture's pixels.
    std::vector<QRect> unread;
    // Boxes are placed only for a single page with a known picture size. Otherwise `unread` stays
    // empty and a line not read comes out as Silent.
    if (extraction.pages.size() == 1) {
        const extract::Page& page = extraction.pages.front();
        if (page.image.width > 0 && page.image.height > 0) {
            // The recognised picture may differ in size from the one written: if it is 500 pixels
            // wide and the rendered one 1000, a box at x = 30 belongs at 60.
            const double fx = static_cast<double>(rendered.size.width()) / page.image.width;
            const double fy = static_cast<double>(rendered.size.height()) / page.image.height;
            for (const extract::Box& b : page.unread)
                unread.push_back(
                    QRectF(b.x * fx, b.y * fy, b.width * fx, b.height * fy).toAlignedRect());
        }
    }
    // The droppable lines are the text's last lines; their planted words lie
    // between their starts.
    std::vector<std::size_t> starts;
    // Goes backwards from the end, one line break at a time, and inserts in front so that the
    // starts ascend. With 100 code units and the last two breaks at 60 and 80, the starts are 61
    // and 81.
    std::size_t at = label.text.size();
    for (std::size_t l = 0; l < label.droppableLines; ++l) {
        at = label.text.rfind(u'\n', at == 0 ? 0 : at - 1);
        starts.insert(starts.begin(), at == std::u16string::npos ? 0 : at + 1);
        if (at == std::u16string::npos)
            break;
    }
    std::vector<LineFate> fates;
    for (std::size_t l = 0; l < starts.size() && l < rendered.droppable.size(); ++l) {
        // A line ends where the next one starts; the last ends with the text.
        const std::size_t end = l + 1 < starts.size() ? starts[l + 1] : label.text.size();
        bool read = true;
        for (const Planted& p : label.planted)
            if (p.offset >= starts[l] && p.offset < end && found[p.word] < expected[p.word])
                read = false;
        // Read is tested first, so an unread box touching a line whose words were all found is not
        // held against it.
        if (read)
            fates.push_back(LineFate::Read);
        else if (std::any_of(unread.begin(), unread.end(), [&](const QRect& box) {
                     // Touching is enough, as the extractor's box need not match the line's drawn
                     // box.
                     return box.intersects(rendered.droppable[l]);
                 }))
            fates.push_back(LineFate::Reported);
        else
            fates.push_back(LineFate::Silent);
    }
    return fates;
}

// ---------------------------------------------------------------------------
// Running

namespace {

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The processor time of this process's children: those that have ended
// (getrusage) and those still running, as the extraction helper kept between
// files is.
double childCpuSeconds() {
    // RUSAGE_CHILDREN covers only children that have ended and been waited for. The running helper
    // is missing from it and is added from /proc below.
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    double total = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Linux lists children under the thread that started them, so every thread of this process is
    // looked at.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        // Process numbers separated by spaces; the loop stops when no further number can be read.
        for (pid_t pid = 0; children >> pid;)
            total += processorSeconds(pid);
    }
    return total;
}

} // namespace

// Runs the chosen conditions, each over the same range of seeds. An extraction that fails is
// recorded and scored as having read nothing, while a file that cannot be rendered throws and ends
// the run.
std::vector<ConditionResult> run(const RunOptions& options, const std::vector<list::Word>& words,
                                 const std::function<void(const std::string&)>& progress) {
    const std::vector<QString> fonts = options.fonts.empty() ? installedFonts() : options.fonts;
    if (fonts.empty())
        throw std::runtime_error("没有找到可用的中文字体（fc-list :lang=zh）。");
    // One extractor for the whole run, so that its helper can stay up between files.
    const extract::IsolatedExtractor extractor(options.extractHelper);
    // The helper is started and its models loaded before the first label: the
    // figures are those of a helper already up, as it is for every file after
    // the first. Another seed's label: the same picture would be recognised
    // once only.
    try {
        // The distant seed stays clear of the measured ones as long as there are no more than a
        // million labels. A failure here is ignored, since the measured files record their own.
        extractor.extractFile(render(makeLabel(words, options.seed + 1'000'000),
                                     Condition::Image300, fonts.front(),
                                     options.workDir + "/warm-up")
                                  .path);
    } catch (const extract::Error&) {
    }
    check::CheckEngine engine;
    std::vector<ConditionResult> results;
    for (const ConditionInfo& c : conditions()) {
        if (!options.only.empty() &&
            std::find(options.only.begin(), options.only.end(), c.condition) == options.only.end())
            continue;
        ConditionResult result{c, {}, 0, 0, 0, {}, {}, {}, 0, 0, {}};
        for (std::size_t i = 0; i < options.labels; ++i) {
            const Label label = labelFor(c.condition, words, options.seed + i);
            // Labels take the fonts in turn: with three fonts, labels 0, 3 and 6 share the first.
            // The choice follows i alone, so a seed's label has the same font in all conditions.
            const QString& family = fonts[i % fonts.size()];
            const Rendered rendered =
                render(label, c.condition, family,
                       options.workDir + "/" + c.name + "-" + std::to_string(options.seed + i));
            // Declared outside the try block: after a failure they are still empty, and the
            // label's words all count as missed.
            std::u16string extracted;
            std::vector<std::size_t> disputed;
            extract::Extraction x;
            bool failed = false;
            // The page's picture as recognised, for placing its unread boxes.
            extract::ExtractOptions extractOptions;
            // Page pictures are asked for only where droppedLines needs their size, so other
            // conditions do not bear the cost.
            extractOptions.wantImages = label.droppableLines > 0;
            // The clocks start after rendering. The processor time is that of child processes
            // only, while the wall time also includes the search for disputed readings done here.
            const double cpuBefore = childCpuSeconds();
            const auto wallBefore = std::chrono::steady_clock::now();
            try {
                x = extractor.extractFile(rendered.path, extractOptions);
                result.pages += x.pages.size();
                extracted = u16(x.text());
                disputed = disputedWords(x, extracted, words, engine);
                for (const extract::Page& page : x.pages)
                    result.unread += page.unread.size();
            } catch (const extract::Error& e) {
                // A failed file counts as one page, so that its time has a page to be shared over.
                result.pages += 1;
                result.errors.push_back(rendered.path + ": " + e.what());
                failed = true;
            }
            result.wallSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore)
                    .count();
            result.cpuSeconds += childCpuSeconds() - cpuBefore;
            const Score s = score(label.text, extracted, words, engine, disputed);
            result.score += s;
            result.disputed += disputed.size();
            // A file refused with a message has its lines reported, not dropped.
            const std::vector<LineFate> fates =
                failed ? std::vector<LineFate>(label.droppableLines, LineFate::Reported)
                       : droppedLines(label, rendered, x, extracted, words, engine, disputed);
            // Element l gathers line l of all labels: 0 is the faint line and 1 the one at the
            // edge.
            if (result.dropped.size() < fates.size())
                result.dropped.resize(fates.size());
            for (std::size_t l = 0; l < fates.size(); ++l)
                result.dropped[l] += fates[l];
            for (const std::size_t w : missedWords(label.text, extracted, words, engine, disputed))
                result.missed.push_back(words[w].text);
            for (const std::size_t w :
                 missedWords(label.text, extracted, words, engine, disputed, true))
                result.invented.push_back(words[w].text);
            // The callback may be empty, in which case nothing is reported.
            if (progress)
                progress(std::string(c.name) + " " + std::to_string(i + 1) + "/" +
                         std::to_string(options.labels) + " " + family.toStdString() + ": " +
                         std::to_string(s.matchedHits) + "/" + std::to_string(s.sourceHits) +
                         " hits");
        }
        results.push_back(std::move(result));
    }
    return results;
}

// Builds a table with a row per condition, then a list of notes. A cross marks a figure that
// misses its target.
std::string markdown(const std::vector<ConditionResult>& results) {
    auto percent = [](double v) {
        std::ostringstream s;
        s.setf(std::ios::fixed);
        s.precision(1);
        s << v * 100 << " %";
        return s.str();
    };
    auto seconds = [](double v) {
        std::ostringstream s;
        s.setf(std::ios::fixed);
        s.precision(2);
        s << v;
        return s.str();
    };
    auto utf8 = [](const std::u16string& w) { return QString::fromStdU16String(w).toStdString(); };
    std::string out = "| 条件 | 页 | 字符准确率 | 违禁词召回率 | 精确率 | 识别歧义 | 未识别框 | "
                      "无声丢失 | CPU 秒/页 | 墙钟 秒/页 | 目标 |\n"
                      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const ConditionResult& r : results) {
        const Score& s = r.score;
        // A condition run on no labels has 0 pages; 1 stands in for it to avoid dividing by zero.
        const double pages = r.pages == 0 ? 1 : static_cast<double>(r.pages);
        // Compares the raw ratio and not the rounded text: 98.96 % prints as 99.0 % and still
        // misses 0.99. The small allowance covers floating-point error when a ratio meets the
        // target exactly.
        const bool recallMet = s.recall() + 1e-9 >= r.info.recallTarget;
        const bool precisionMet = s.precision() + 1e-9 >= 0.99;
        const double cpu = r.cpuSeconds / pages;
        // A target of 0 means there is none.
        const bool cpuMet = r.info.cpuTarget == 0 || cpu <= r.info.cpuTarget;
        LineFates d;
        for (const LineFates& f : r.dropped)
            d += f;
        // Silent losses over all droppable lines, then those read and reported, as in 1/20 with 17
        // and 2. Any silent loss earns the cross, while a reported one does not.
        const std::string dropped =
            d.lines == 0 ? "—"
                         : std::to_string(d.silent) + "/" + std::to_string(d.lines) + "（读出 " +
                               std::to_string(d.read) + "，报告 " + std::to_string(d.reported) +
                               "）" + (d.silent == 0 ? "" : " ✗");
        std::string target = std::string("召回 ") + r.info.target;
        // Cuts the two decimals to one: "1.00" becomes "1.0" and "1.50" becomes "1.5". This fits
        // targets below 10.
        if (r.info.cpuTarget > 0)
            target += "，CPU ≤ " + seconds(r.info.cpuTarget).substr(0, 3) + " s";
        if (d.lines > 0)
            target += "，无声丢失 0";
        out += std::string("| ") + r.info.description + " (`" + r.info.name + "`) | " +
               std::to_string(r.pages) + " | " + percent(s.characterAccuracy()) + " | " +
               percent(s.recall()) + " (" + std::to_string(s.matchedHits) + "/" +
               std::to_string(s.sourceHits) + ")" + (recallMet ? "" : " ✗") + " | " +
               percent(s.precision()) + (precisionMet ? "" : " ✗") + " | " +
               std::to_string(r.disputed) + " | " + std::to_string(r.unread) + " | " + dropped +
               " | " + seconds(cpu) + (cpuMet ? "" : " ✗") + " | " +
               seconds(r.wallSeconds / pages) + " | " + target + " |\n";
    }
    std::string notes;
    for (const ConditionResult& r : results) {
        // A condition with nothing missed, invented, failed or droppable gets no note.
        if (r.missed.empty() && r.invented.empty() && r.errors.empty() && r.dropped.empty())
            continue;
        notes += std::string("- `") + r.info.name + "`:";
        // In the order of `dropped`: the faint line, then the edge line. A further line would get
        // the general name.
        static const char* const droppable[] = {"浅色行", "贴边行"};
        for (std::size_t l = 0; l < r.dropped.size(); ++l) {
            const LineFates& f = r.dropped[l];
            notes += std::string(" ") + (l < std::size(droppable) ? droppable[l] : "行") +
                     " 读出 " + std::to_string(f.read) + "/" + std::to_string(f.lines) +
                     "，报告未识别 " + std::to_string(f.reported) + "，无声丢失 " +
                     std::to_string(f.silent) + ";";
        }
        if (!r.missed.empty()) {
            // A word missed several times is named as many times.
            notes += " 漏检";
            for (const auto& w : r.missed)
                notes += " " + utf8(w);
            notes += ";";
        }
        if (!r.invented.empty()) {
            notes += " 多出";
            for (const auto& w : r.invented)
                notes += " " + utf8(w);
            notes += ";";
        }
        for (const std::string& e : r.errors)
            notes += " 错误 " + e + ";";
        notes += "\n";
    }
    // The empty line ends the Markdown table; without it the notes would be taken for more rows.
    if (!notes.empty())
        out += "\n" + notes;
    return out;
}

} // namespace quillora::bench::artwork
