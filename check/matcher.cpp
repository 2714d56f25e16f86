#include "check/matcher.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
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
struct Matcher::Automaton {
    std::vector<std::uint32_t> classOf;   // code unit -> class, 0 = in no word
    std::vector<std::uint32_t> rootNext;  // class -> child of the root, 0 = none
    std::vector<std::uint32_t> edgeBegin; // node -> first edge, node count + 1 entries
    std::vector<std::uint32_t> edgeClass; // edge -> class, ascending within a node
    std::vector<std::uint32_t> edgeTo;    // edge -> target node
    std::vector<std::uint32_t> fail;      // node -> longest proper suffix that is a node
    std::vector<std::int32_t> pattern;    // node -> pattern ending here, or none
    std::vector<std::int32_t> outLink;    // node -> nearest node on the failure chain
                                          //         (itself included) that ends a pattern
    std::vector<std::uint32_t> patternLength;
    std::vector<std::int32_t> wordPattern; // list entry -> pattern, none for empty words

    std::uint32_t child(std::uint32_t node, std::uint32_t cls) const {
        if (node == root)
            return rootNext[cls];
        const std::uint32_t* first = edgeClass.data() + edgeBegin[node];
        const std::uint32_t* last = edgeClass.data() + edgeBegin[node + 1];
        if (last - first <= 8) {
            for (const std::uint32_t* e = first; e != last; ++e)
                if (*e == cls)
                    return edgeTo[e - edgeClass.data()];
            return root;
        }
        const std::uint32_t* e = std::lower_bound(first, last, cls);
        return (e != last && *e == cls) ? edgeTo[e - edgeClass.data()] : root;
    }

    std::uint32_t step(std::uint32_t node, std::uint32_t cls) const {
        for (;;) {
            const std::uint32_t next = child(node, cls);
            if (next != root || node == root)
                return next;
            node = fail[node];
        }
    }
};

Matcher::Matcher(const std::vector<std::u16string>& words)
    : words_(words), automaton_(new Automaton) {
    Automaton& a = *automaton_;

    // Distinct non-empty words, sorted, become the patterns.
    std::vector<std::u16string_view> patterns;
    patterns.reserve(words_.size());
    for (const std::u16string& w : words_)
        if (!w.empty())
            patterns.emplace_back(w);
    std::sort(patterns.begin(), patterns.end());
    patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
    if (patterns.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("word list too long");

    // Classes in code-unit order.
    a.classOf.assign(0x10000, 0);
    for (std::u16string_view p : patterns)
        for (char16_t u : p)
            a.classOf[u] = 1;
    std::uint32_t classes = 0;
    for (std::uint32_t& c : a.classOf)
        if (c)
            c = ++classes;

    // The trie, built from the sorted patterns by sharing each one's common
    // prefix with the one before. Nodes are numbered in creation order; each
    // node's children are created in ascending class order.
    std::vector<std::uint32_t> parent{root}, parentClass{0};
    a.pattern.assign(1, none);
    a.patternLength.resize(patterns.size());
    std::vector<std::uint32_t> path{root}; // path[d] = node at depth d of the previous pattern
    std::u16string_view previous;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const std::u16string_view p = patterns[i];
        std::size_t common = 0;
        while (common < p.size() && common < previous.size() && p[common] == previous[common])
            ++common;
        path.resize(common + 1);
        for (std::size_t d = common; d < p.size(); ++d) {
            const auto node = static_cast<std::uint32_t>(parent.size());
            parent.push_back(path.back());
            parentClass.push_back(a.classOf[p[d]]);
            a.pattern.push_back(none);
            path.push_back(node);
        }
        a.pattern[path.back()] = static_cast<std::int32_t>(i);
        a.patternLength[i] = static_cast<std::uint32_t>(p.size());
        previous = p;
    }
    a.wordPattern.assign(words_.size(), none);
    for (std::size_t w = 0; w < words_.size(); ++w) {
        if (words_[w].empty())
            continue;
        const auto it =
            std::lower_bound(patterns.begin(), patterns.end(), std::u16string_view(words_[w]));
        a.wordPattern[w] = static_cast<std::int32_t>(it - patterns.begin());
    }
    const std::size_t nodes = parent.size();
    if (nodes > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("word list too long");

    // Edges grouped by parent (a stable counting sort keeps the class order).
    a.edgeBegin.assign(nodes + 1, 0);
    for (std::size_t v = 1; v < nodes; ++v)
        ++a.edgeBegin[parent[v] + 1];
    for (std::size_t v = 0; v < nodes; ++v)
        a.edgeBegin[v + 1] += a.edgeBegin[v];
    a.edgeClass.resize(nodes - 1);
    a.edgeTo.resize(nodes - 1);
    {
        std::vector<std::uint32_t> fill(a.edgeBegin.begin(), a.edgeBegin.end() - 1);
        for (std::size_t v = 1; v < nodes; ++v) {
            const std::uint32_t e = fill[parent[v]]++;
            a.edgeClass[e] = parentClass[v];
            a.edgeTo[e] = static_cast<std::uint32_t>(v);
        }
    }
    a.rootNext.assign(classes + 1, root);
    for (std::uint32_t e = a.edgeBegin[0]; e < a.edgeBegin[1]; ++e)
        a.rootNext[a.edgeClass[e]] = a.edgeTo[e];

    // Failure and output links, breadth first.
    a.fail.assign(nodes, root);
    a.outLink.assign(nodes, none);
    std::vector<std::uint32_t> queue;
    queue.reserve(nodes);
    queue.push_back(root);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t u = queue[head];
        a.outLink[u] = a.pattern[u] != none ? static_cast<std::int32_t>(u)
                                            : (u == root ? none : a.outLink[a.fail[u]]);
        for (std::uint32_t e = a.edgeBegin[u]; e < a.edgeBegin[u + 1]; ++e) {
            const std::uint32_t v = a.edgeTo[e];
            a.fail[v] = u == root ? root : a.step(a.fail[u], a.edgeClass[e]);
            queue.push_back(v);
        }
    }
}

Matcher::~Matcher() {
    delete automaton_;
}

Matcher::Matcher(Matcher&& other) noexcept
    : words_(std::move(other.words_)), automaton_(std::exchange(other.automaton_, nullptr)) {}

Matcher& Matcher::operator=(Matcher&& other) noexcept {
    if (this != &other) {
        delete automaton_;
        words_ = std::move(other.words_);
        automaton_ = std::exchange(other.automaton_, nullptr);
    }
    return *this;
}

std::size_t Matcher::wordCount() const {
    return words_.size();
}

bool Matcher::builtFrom(const std::vector<std::u16string>& words) const {
    return words == words_;
}

MatchResult Matcher::scan(std::u16string_view text) const {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("text too long");
    const Automaton& a = *automaton_;
    const std::size_t patternCount = a.patternLength.size();

    MatchResult r;
    // Hits in scan order, as (pattern, start); accepted only when they begin at or
    // behind the end of the same pattern's previous hit.
    std::vector<std::uint64_t> found;
    std::vector<std::uint32_t> nextAllowed(patternCount, 0);
    std::vector<std::uint32_t> perPattern(patternCount, 0);

    std::uint32_t state = root;
    const auto n = static_cast<std::uint32_t>(text.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t cls = a.classOf[static_cast<std::uint16_t>(text[i])];
        if (cls == 0) {
            state = root;
            continue;
        }
        state = a.step(state, cls);
        for (std::int32_t out = a.outLink[state]; out != none; out = a.outLink[a.fail[out]]) {
            const auto p = static_cast<std::uint32_t>(a.pattern[out]);
            const std::uint32_t start = i + 1 - a.patternLength[p];
            if (start >= nextAllowed[p]) {
                nextAllowed[p] = i + 1;
                ++perPattern[p];
                found.push_back(static_cast<std::uint64_t>(p) << 32 | start);
                // Hits arrive by ascending end: merge into the covered ranges
                // from the back.
                std::uint32_t s = start;
                while (!r.covered_.empty() && r.covered_.back().end() >= s) {
                    s = std::min(s, r.covered_.back().start);
                    r.covered_.pop_back();
                }
                r.covered_.push_back(Range{s, i + 1 - s});
            }
        }
    }

    // Group the starts by pattern; within a pattern they are already ascending.
    r.patternLength_ = a.patternLength;
    r.patternBegin_.assign(patternCount + 1, 0);
    for (std::size_t p = 0; p < patternCount; ++p)
        r.patternBegin_[p + 1] = r.patternBegin_[p] + perPattern[p];
    r.starts_.resize(found.size());
    {
        std::vector<std::uint32_t> fill(r.patternBegin_.begin(), r.patternBegin_.end() - 1);
        for (std::uint64_t f : found)
            r.starts_[fill[f >> 32]++] = static_cast<std::uint32_t>(f);
    }

    // List entries share the hits of their pattern.
    r.wordPattern_ = a.wordPattern;
    for (const std::int32_t p : a.wordPattern)
        if (p != none)
            r.hitCount_ += perPattern[p];
    return r;
}

std::vector<Hit> MatchResult::hits() const {
    std::vector<Hit> out;
    forEachHit([&](const Hit& h) { out.push_back(h); });
    return out;
}

bool MatchResult::lastHit(Hit& out) const {
    for (std::size_t w = wordPattern_.size(); w-- > 0;) {
        const std::int32_t p = wordPattern_[w];
        if (p >= 0 && patternBegin_[p + 1] > patternBegin_[p]) {
            out = Hit{static_cast<std::uint32_t>(w), starts_[patternBegin_[p + 1] - 1],
                      patternLength_[p]};
            return true;
        }
    }
    return false;
}

} // namespace quillora::check
