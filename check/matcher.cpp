#include "check/matcher.h"

#include <QChar>
#include <QHash>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace quillora::check {

namespace {
constexpr std::uint32_t root = 0;
constexpr std::int32_t none = -1;
} // namespace

// The trie of the distinct non-empty words with failure links. Code units that
// occur in no word map to class 0 and send the scan back to the root; the others
// get classes 1..n in code-unit order, so that every node's edges, sorted by
// class, can be searched quickly. The root's edges form a dense table, since most
// steps of a scan start there.
//
// Nodes are numbered breadth first, so the children of a node are consecutive
// and edge e (in node order, then class order) leads to node e + 1: an edge is
// just its class. What a scan step reads of a node (which classes its edges
// may have, its edges, its failure link, whether a word ends on its failure
// chain) sits together in one record, and the shallow nodes most steps visit sit
// together at the front.
//
// Most steps of a scan leave a node without an edge for the next code unit. A
// 64-bit mask of the node's edge classes (bit cls % 64) answers most of those
// at once, without searching the edges: on long lists that search was the
// largest cost of a scan, and its varying length made branches unpredictable.
struct Matcher::Automaton {
    // 16 bytes, so that four share a cache line. The node's edges end where the
    // next node's begin (a sentinel record follows the last node).
    struct Node {
        std::uint64_t classMask; // bit cls % 64 set for the class of every edge
        std::uint32_t edgeBegin;
        std::uint32_t failAndOutput; // failure link (the longest proper suffix that is a
                                     // node), with outputFlag set when a pattern ends on
                                     // the node's failure chain, the node itself included
        std::uint32_t fail() const { return failAndOutput & ~outputFlag; }
        bool hasOutput() const { return (failAndOutput & outputFlag) != 0; }
    };
    static constexpr std::uint32_t outputFlag = 0x80000000u;
    std::vector<std::uint32_t> classOf;  // code unit -> class, 0 = in no word
    std::vector<std::uint32_t> rootNext; // class -> child of the root, 0 = none
    std::vector<Node> nodes;
    std::vector<std::uint32_t> edgeClass; // edge -> class, ascending within a node
    std::vector<std::int32_t> pattern;    // node -> pattern ending here, or none
    std::vector<std::int32_t> output;     // node -> nearest node on the failure chain
                                          //         (itself included) ending a pattern
    std::vector<std::int32_t> nextOutput; // node -> output of its failure link

    // The trie before its breadth-first numbering, nodes in creation order.
    struct Trie {
        std::vector<std::uint32_t> parent{root};
        std::vector<std::uint32_t> parentClass{0};
        std::vector<std::int32_t> endsPattern{none};
    };

    // The building steps, in this order.

    // Classes for the code units of the patterns, in code-unit order; returns
    // how many there are.
    std::uint32_t assignClasses(const std::vector<std::u16string_view>& patterns);
    // The trie of the sorted patterns, built by sharing each one's common prefix
    // with the one before; each node's children are created in ascending class
    // order. Nothing when it would have more than `maxNodes` nodes.
    std::optional<Trie> buildTrie(const std::vector<std::u16string_view>& patterns,
                                  std::size_t maxNodes) const;
    // Numbers the nodes breadth first and lays out their records and edges.
    void numberBreadthFirst(const Trie& trie, std::uint32_t classes);
    // Failure and output links, in breadth-first order: every node's failure
    // link is shallower, so it is complete before the node needs it.
    void linkFailures();

    std::uint32_t child(std::uint32_t node, std::uint32_t cls) const {
        if (node == root)
            return rootNext[cls];
        const Node& n = nodes[node];
        if (!((n.classMask >> (cls & 63)) & 1))
            return root;
        const std::uint32_t* first = edgeClass.data() + n.edgeBegin;
        const std::uint32_t* last = edgeClass.data() + (&n + 1)->edgeBegin;
        if (last - first <= 8) {
            for (const std::uint32_t* e = first; e != last; ++e)
                if (*e == cls)
                    return static_cast<std::uint32_t>(e - edgeClass.data()) + 1;
            return root;
        }
        const std::uint32_t* e = std::lower_bound(first, last, cls);
        return (e != last && *e == cls) ? static_cast<std::uint32_t>(e - edgeClass.data()) + 1
                                        : root;
    }

    std::uint32_t step(std::uint32_t node, std::uint32_t cls) const {
        for (;;) {
            const std::uint32_t next = child(node, cls);
            if (next != root || node == root)
                return next;
            node = nodes[node].fail();
        }
    }
};

namespace {

// On lists of at least this many entries the sort buckets the entries first.
constexpr std::size_t bucketSortFrom = 4096;

// Characters of a text, as a reader counts them: a surrogate pair is one.
std::size_t characterCount(std::u16string_view s) {
    std::size_t n = s.size();
    for (std::size_t i = 1; i < s.size(); ++i)
        if (QChar::isLowSurrogate(s[i]) && QChar::isHighSurrogate(s[i - 1]))
            --n;
    return n;
}

[[noreturn]] void throwListTooLarge(const std::vector<std::u16string>& words) {
    std::size_t characters = 0, longest = 0;
    for (const std::u16string& w : words) {
        const std::size_t c = characterCount(w);
        characters += c;
        longest = std::max(longest, c);
    }
    throw CheckError(CheckError::Code::ListTooLarge,
                     "违禁词表过大，无法查询：共 " + std::to_string(words.size()) + " 个词、" +
                         std::to_string(characters) + " 个字符（最长的词 " +
                         std::to_string(longest) + " 个字符），超出本系统一次能查的范围。");
}

// The non-empty entries, by their text. The entries are bucketed by their first
// code unit and only the (small) buckets are sorted by comparison: on long lists
// a plain sort spent most of the build in unpredictable string comparisons.
std::vector<std::uint32_t> entriesByText(const std::vector<std::u16string>& words) {
    std::vector<std::uint32_t> byText;
    byText.reserve(words.size());
    if (words.size() < bucketSortFrom) {
        // Too few entries for the buckets to pay.
        for (std::uint32_t w = 0; w < words.size(); ++w)
            if (!words[w].empty())
                byText.push_back(w);
        std::sort(byText.begin(), byText.end(),
                  [&words](std::uint32_t x, std::uint32_t y) { return words[x] < words[y]; });
        return byText;
    }
    std::vector<std::uint32_t> bucket(0x10001, 0);
    for (const std::u16string& w : words)
        if (!w.empty())
            ++bucket[static_cast<std::uint16_t>(w[0]) + 1];
    for (std::size_t b = 0; b < 0x10000; ++b)
        bucket[b + 1] += bucket[b];
    byText.resize(bucket[0x10000]);
    for (std::uint32_t w = 0; w < words.size(); ++w)
        if (!words[w].empty())
            byText[bucket[static_cast<std::uint16_t>(words[w][0])]++] = w;
    // bucket[b] is now where bucket b + 1 begins.
    auto less = [&words](std::uint32_t x, std::uint32_t y) {
        return std::u16string_view(words[x]).substr(1) < std::u16string_view(words[y]).substr(1);
    };
    std::uint32_t begin = 0;
    for (std::size_t b = 0; b < 0x10000; ++b) {
        const std::uint32_t end = bucket[b];
        if (end - begin > 1)
            std::sort(byText.begin() + begin, byText.begin() + end, less);
        begin = end;
    }
    return byText;
}

// The distinct texts of the sorted entries become the patterns, in sorted order;
// each entry learns its pattern, each pattern its length.
std::vector<std::u16string_view> collectPatterns(const std::vector<std::u16string>& words,
                                                 const std::vector<std::uint32_t>& byText,
                                                 detail::ListTables& list) {
    list.wordPattern.assign(words.size(), none);
    std::vector<std::u16string_view> patterns;
    for (const std::uint32_t w : byText) {
        const std::u16string_view text(words[w]);
        if (patterns.empty() || patterns.back() != text) {
            patterns.push_back(text);
            list.patternLength.push_back(static_cast<std::uint32_t>(text.size()));
        }
        list.wordPattern[w] = static_cast<std::int32_t>(patterns.size() - 1);
    }
    return patterns;
}

// Per pattern: the last list entry holding it, how many do and which.
void countEntries(detail::ListTables& list) {
    const std::size_t patterns = list.patternLength.size();
    list.lastEntry.assign(patterns, 0);
    list.entries.assign(patterns, 0);
    for (std::uint32_t w = 0; w < list.wordPattern.size(); ++w)
        if (const std::int32_t p = list.wordPattern[w]; p != none) {
            list.lastEntry[static_cast<std::size_t>(p)] = w;
            ++list.entries[static_cast<std::size_t>(p)];
        }
    list.entryBegin.assign(patterns + 1, 0);
    for (std::size_t p = 0; p < patterns; ++p)
        list.entryBegin[p + 1] = list.entryBegin[p] + list.entries[p];
    list.entryOf.resize(list.entryBegin[patterns]);
    std::vector<std::uint32_t> next(list.entryBegin.begin(), list.entryBegin.end() - 1);
    for (std::uint32_t w = 0; w < list.wordPattern.size(); ++w)
        if (const std::int32_t p = list.wordPattern[w]; p != none)
            list.entryOf[next[static_cast<std::size_t>(p)]++] = w;
}

} // namespace

std::uint32_t Matcher::Automaton::assignClasses(const std::vector<std::u16string_view>& patterns) {
    classOf.assign(0x10000, 0);
    for (std::u16string_view p : patterns)
        for (char16_t u : p)
            classOf[u] = 1;
    std::uint32_t classes = 0;
    for (std::uint32_t& c : classOf)
        if (c)
            c = ++classes;
    return classes;
}

std::optional<Matcher::Automaton::Trie>
Matcher::Automaton::buildTrie(const std::vector<std::u16string_view>& patterns,
                              std::size_t maxNodes) const {
    Trie t;
    std::vector<std::uint32_t> path{root}; // path[d] = node at depth d of the previous pattern
    std::u16string_view previous;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const std::u16string_view p = patterns[i];
        std::size_t common = 0;
        while (common < p.size() && common < previous.size() && p[common] == previous[common])
            ++common;
        if (t.parent.size() + (p.size() - common) > maxNodes)
            return std::nullopt;
        path.resize(common + 1);
        for (std::size_t d = common; d < p.size(); ++d) {
            const auto node = static_cast<std::uint32_t>(t.parent.size());
            t.parent.push_back(path.back());
            t.parentClass.push_back(classOf[p[d]]);
            t.endsPattern.push_back(none);
            path.push_back(node);
        }
        t.endsPattern[path.back()] = static_cast<std::int32_t>(i);
        previous = p;
    }
    return t;
}

void Matcher::Automaton::numberBreadthFirst(const Trie& t, std::uint32_t classes) {
    const std::size_t count = t.parent.size();

    // Children grouped by parent, in class order (a stable counting sort).
    std::vector<std::uint32_t> childBegin(count + 1, 0);
    for (std::size_t v = 1; v < count; ++v)
        ++childBegin[t.parent[v] + 1];
    for (std::size_t v = 0; v < count; ++v)
        childBegin[v + 1] += childBegin[v];
    std::vector<std::uint32_t> children(count); // count - 1 used: the root is no child
    {
        std::vector<std::uint32_t> fill(childBegin.begin(), childBegin.end() - 1);
        for (std::size_t v = 1; v < count; ++v)
            children[fill[t.parent[v]]++] = static_cast<std::uint32_t>(v);
    }

    // order[new] = old. A node's children are consecutive in it, and the edge
    // into new node k is edge k - 1.
    std::vector<std::uint32_t> order(count, root);
    std::size_t numbered = 1; // the root is new node 0
    nodes.resize(count + 1);
    edgeClass.resize(count - 1);
    pattern.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t old = order[k];
        Node& n = nodes[k];
        n.edgeBegin = static_cast<std::uint32_t>(numbered - 1);
        n.classMask = 0;
        for (std::uint32_t c = childBegin[old]; c < childBegin[old + 1]; ++c) {
            const std::uint32_t cls = t.parentClass[children[c]];
            n.classMask |= std::uint64_t{1} << (cls & 63);
            edgeClass[numbered - 1] = cls;
            order[numbered++] = children[c];
        }
        pattern[k] = t.endsPattern[old];
    }
    nodes[count].edgeBegin = static_cast<std::uint32_t>(count - 1); // the sentinel
    rootNext.assign(classes + 1, root);
    for (std::uint32_t e = nodes[root].edgeBegin; e < nodes[root + 1].edgeBegin; ++e)
        rootNext[edgeClass[e]] = e + 1;
}

void Matcher::Automaton::linkFailures() {
    const auto count = static_cast<std::uint32_t>(pattern.size());
    output.assign(count, none);
    nextOutput.assign(count, none);
    nodes[root].failAndOutput = root;
    for (std::uint32_t u = 0; u < count; ++u) {
        Node& n = nodes[u];
        const std::uint32_t fail = n.fail();
        if (u != root) {
            nextOutput[u] = output[fail];
            output[u] = pattern[u] != none ? static_cast<std::int32_t>(u) : nextOutput[u];
            if (output[u] != none)
                n.failAndOutput |= outputFlag;
        }
        for (std::uint32_t e = n.edgeBegin; e < nodes[u + 1].edgeBegin; ++e)
            nodes[e + 1].failAndOutput = u == root ? root : step(fail, edgeClass[e]);
    }
}

Matcher::Matcher(std::vector<std::u16string> words) : Matcher(std::move(words), Limits{}) {}

Matcher::Matcher(std::vector<std::u16string> words, const Limits& limits)
    : words_(std::move(words)), textLimit_(std::min(limits.textUnits, Limits{}.textUnits)) {
    // Limits above the defaults would overflow the tables.
    const Limits most;
    if (words_.size() > std::min(limits.entries, most.entries))
        throwListTooLarge(words_);
    auto list = std::make_shared<detail::ListTables>();
    const std::vector<std::u16string_view> patterns =
        collectPatterns(words_, entriesByText(words_), *list);

    auto automaton = std::make_unique<Automaton>();
    const std::uint32_t classes = automaton->assignClasses(patterns);
    const std::optional<Automaton::Trie> trie =
        automaton->buildTrie(patterns, std::min(limits.nodes, most.nodes));
    if (!trie)
        throwListTooLarge(words_);
    automaton->numberBreadthFirst(*trie, classes);
    automaton->linkFailures();
    countEntries(*list);

    list_ = std::move(list);
    automaton_ = std::move(automaton);
}

Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

namespace {

// What a scan keeps per pattern: where its next hit may start (occurrences of
// one word never overlap) and how many hits it has.
struct Seen {
    std::uint32_t nextAllowed = 0;
    std::uint32_t hits = 0;
};

// The state of every pattern, in an array: for texts long enough to pay for
// setting it up.
class AllPatterns {
public:
    explicit AllPatterns(std::size_t patterns) : seen_(patterns) {}
    Seen& operator[](std::uint32_t p) { return seen_[p]; }
    std::vector<std::uint32_t> found() const {
        std::vector<std::uint32_t> out;
        for (std::uint32_t p = 0; p < seen_.size(); ++p)
            if (seen_[p].hits > 0)
                out.push_back(p);
        return out;
    }

private:
    std::vector<Seen> seen_;
};

// The state of the patterns met only: a short text against a long list must not
// pay for the whole list.
class MetPatterns {
public:
    Seen& operator[](std::uint32_t p) { return seen_[p]; }
    std::vector<std::uint32_t> found() const {
        std::vector<std::uint32_t> out;
        for (auto it = seen_.cbegin(); it != seen_.cend(); ++it)
            if (it.value().hits > 0)
                out.push_back(it.key());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    QHash<std::uint32_t, Seen> seen_;
};

} // namespace

MatchResult Matcher::scan(std::u16string_view text) const {
    if (text.size() > textLimit_)
        throw CheckError(CheckError::Code::TextTooLarge, "待查文本过长，无法查询：共 " +
                                                             std::to_string(characterCount(text)) +
                                                             " 个字符，超出本系统一次能查的范围。");
    MatchResult r;
    r.list_ = list_;
    const std::size_t patterns = list_->patternLength.size();
    if (text.size() * 2 >= patterns) {
        AllPatterns seen(patterns);
        scanWith(text, seen, r);
    } else {
        MetPatterns seen;
        scanWith(text, seen, r);
    }
    return r;
}

template <typename SeenPatterns>
void Matcher::scanWith(std::u16string_view text, SeenPatterns& seen, MatchResult& r) const {
    const Automaton& a = *automaton_;
    const detail::ListTables& list = *list_;
    // Hits in scan order, as (pattern, start); accepted only when they begin at or
    // behind the end of the same pattern's previous hit.
    std::vector<std::uint64_t> found;
    std::uint32_t state = root;
    const auto n = static_cast<std::uint32_t>(text.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t cls = a.classOf[static_cast<std::uint16_t>(text[i])];
        if (cls == 0) {
            state = root;
            continue;
        }
        state = a.step(state, cls);
        if (!a.nodes[state].hasOutput())
            continue;
        for (std::int32_t out = a.output[state]; out != none; out = a.nextOutput[out]) {
            const auto p = static_cast<std::uint32_t>(a.pattern[out]);
            const std::uint32_t start = i + 1 - list.patternLength[p];
            Seen& s = seen[p];
            if (start >= s.nextAllowed) {
                s.nextAllowed = i + 1;
                ++s.hits;
                found.push_back(static_cast<std::uint64_t>(p) << 32 | start);
                // Hits arrive by ascending end: merge into the covered ranges
                // from the back.
                std::uint32_t from = start;
                while (!r.covered_.empty() && r.covered_.back().end() >= from) {
                    from = std::min(from, r.covered_.back().start);
                    r.covered_.pop_back();
                }
                r.covered_.push_back(Range{from, i + 1 - from});
            }
        }
    }

    // Group the starts by pattern (a counting sort over the patterns found);
    // within a pattern they are already ascending.
    r.found_ = seen.found();
    r.foundBegin_.resize(r.found_.size() + 1);
    r.foundBegin_[0] = 0;
    for (std::size_t k = 0; k < r.found_.size(); ++k) {
        Seen& s = seen[r.found_[k]];
        r.foundBegin_[k + 1] = r.foundBegin_[k] + s.hits;
        s.nextAllowed = r.foundBegin_[k]; // from here on: where its next start goes
        // List entries share the hits of their pattern.
        r.hitCount_ += static_cast<std::int64_t>(s.hits) * list.entries[r.found_[k]];
    }
    r.starts_.resize(found.size());
    for (const std::uint64_t f : found)
        r.starts_[seen[static_cast<std::uint32_t>(f >> 32)].nextAllowed++] =
            static_cast<std::uint32_t>(f);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> MatchResult::entriesFound() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    for (std::uint32_t k = 0; k < found_.size(); ++k) {
        const std::uint32_t p = found_[k];
        for (std::uint32_t e = list_->entryBegin[p]; e < list_->entryBegin[p + 1]; ++e)
            order.emplace_back(list_->entryOf[e], k);
    }
    std::sort(order.begin(), order.end());
    return order;
}

std::vector<Hit> MatchResult::hits() const {
    std::vector<Hit> out;
    forEachHit([&](const Hit& h) { out.push_back(h); });
    return out;
}

bool MatchResult::isDropped(const Hit& h) const {
    const auto before = [](const Hit& a, const Hit& b) {
        return a.word != b.word ? a.word < b.word : a.start < b.start;
    };
    const auto it = std::lower_bound(dropped_.begin(), dropped_.end(), h, before);
    return it != dropped_.end() && it->word == h.word && it->start == h.start;
}

MatchResult MatchResult::without(std::vector<Hit> dropped) const {
    MatchResult r = *this;
    if (dropped.empty())
        return r;
    r.dropped_.insert(r.dropped_.end(), dropped.begin(), dropped.end());
    std::sort(r.dropped_.begin(), r.dropped_.end(), [](const Hit& a, const Hit& b) {
        return a.word != b.word ? a.word < b.word : a.start < b.start;
    });
    r.dropped_.erase(std::unique(r.dropped_.begin(), r.dropped_.end()), r.dropped_.end());
    // What is left: counted and covered anew.
    std::vector<Range> ranges;
    std::int64_t count = 0;
    r.forEachHit([&](const Hit& h) {
        ++count;
        ranges.push_back(Range{h.start, h.length});
    });
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    r.covered_.clear();
    for (const Range& range : ranges) {
        if (!r.covered_.empty() && range.start <= r.covered_.back().end()) {
            Range& last = r.covered_.back();
            last.length = std::max(last.end(), range.end()) - last.start;
        } else {
            r.covered_.push_back(range);
        }
    }
    r.hitCount_ = count;
    return r;
}

bool MatchResult::lastHit(Hit& out) const {
    if (!dropped_.empty()) {
        // Hits come by word in list order, then by position: the last one left.
        bool any = false;
        forEachHit([&](const Hit& h) {
            out = h;
            any = true;
        });
        return any;
    }
    // The found pattern held by the latest list entry.
    std::size_t best = found_.size();
    for (std::size_t k = 0; k < found_.size(); ++k)
        if (best == found_.size() || list_->lastEntry[found_[k]] > list_->lastEntry[found_[best]])
            best = k;
    if (best == found_.size())
        return false;
    const std::uint32_t p = found_[best];
    out = Hit{list_->lastEntry[p], starts_[foundBegin_[best + 1] - 1], list_->patternLength[p]};
    return true;
}

} // namespace quillora::check
