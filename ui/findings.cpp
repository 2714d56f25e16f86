/*
 * Keeps the findings of a check in step with a document's edits and answers what stands at a
 * place, which stop comes next and what to draw. Findings holds one set per kind, sorted by kind,
 * and answers by asking the non-empty sets in turn and joining or comparing their results.
 * Document changes arrive in contentsChange, which ignores them, holds them back or passes them to
 * apply, and apply moves the sets before it signals. Variants and allowed uses share
 * MarkedFindings, where a range's `word` is the number of an entry in the derived class; for hits
 * the ranges go to explainHits together with the word list.
 */
#include "ui/findings.h"

#include "ui/explanation.h"
#include "ui/variantlook.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>

namespace quillora::ui {

namespace {

// Text order of the stops: start ascending, the longer first.
bool stopBefore(check::Range a, check::Range b) {
    // The lengths are swapped between the two tuples, so that the longer range sorts first at
    // equal starts: {5,4} against {5,2} compares (5,2) < (5,4), which is true. Equal ranges come
    // before each other in neither direction.
    return std::tuple(a.start, b.length) < std::tuple(b.start, a.length);
}

bool overlaps(check::Range a, check::Range b) {
    return a.start < b.end() && b.start < a.end();
}

// The ranges of `variants`, each naming its variant by its place in the list.
std::vector<check::Hit> variantRanges(const std::vector<check::Variant>& variants) {
    std::vector<check::Hit> ranges;
    ranges.reserve(variants.size());
    // `word` carries the place in `variants`, not the variant's list word. VariantFindings fills
    // its entries in the same order, so the number finds the right entry later.
    for (std::uint32_t i = 0; i < variants.size(); ++i)
        ranges.push_back({i, variants[i].start, variants[i].length});
    return ranges;
}

} // namespace

// The fallback for kinds that override decorate() alone: it builds all decorations and filters
// them. `all` is local, so its elements can be moved out.
void FindingSet::decorateWithin(check::Range within, std::vector<Decoration>& out) const {
    std::vector<Decoration> all;
    decorate(all);
    for (Decoration& d : all)
        if (overlaps(d.range, within))
            out.push_back(std::move(d));
}

HitFindings::HitFindings(std::vector<list::Word> words, check::HitIndex hits)
    : words_(std::move(words)), hits_(std::move(hits)) {}

void HitFindings::edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added) {
    hits_.edit(position, removed, added);
}

QString HitFindings::explanationAt(std::uint32_t position) const {
    return explainHits(words_, hits_.covering(position));
}

bool HitFindings::isStop(check::Range range) const {
    return !hits_.at(range).empty();
}

std::optional<check::Range> HitFindings::stopAfter(check::Range key, bool strict) const {
    return hits_.firstAfter(key, strict);
}

std::optional<check::Range> HitFindings::stopBefore(check::Range key, bool strict) const {
    return hits_.lastBefore(key, strict);
}

QString HitFindings::explanationOf(check::Range range) const {
    return explainHits(words_, hits_.at(range));
}

MarkedFindings::MarkedFindings(std::vector<check::Hit> ranges, QTextCharFormat format)
    : ranges_(std::move(ranges)), format_(std::move(format)) {
    // Read from ranges_, because the parameter has already been moved from. decorateWithin relies
    // on this bound to decide how far back it must look.
    for (const check::Hit& h : ranges_.hits())
        longest_ = std::max(longest_, h.length);
}

// The size passed to try_emplace is taken before the push, so it is the index the new word is
// about to get. Naming list words 7, 12, 7 returns 0, 1, 0 and stores two words.
std::uint32_t MarkedFindings::keep(const std::vector<list::Word>& words, std::uint32_t index) {
    const auto [at, added] = keptAt_.try_emplace(index, static_cast<std::uint32_t>(words_.size()));
    if (added)
        words_.push_back(words.at(index));
    return at->second;
}

// Entries are not renumbered when ranges drop out, so the numbers in the remaining ranges stay
// valid. longest_ may then be larger than needed, which costs a few extra steps in decorateWithin
// but misses nothing.
void MarkedFindings::edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added) {
    ranges_.edit(position, removed, added);
}

QString MarkedFindings::explain(const std::vector<check::Hit>& found) const {
    QString html;
    for (const check::Hit& h : found)
        html += explainEntry(h.word);
    return html;
}

QString MarkedFindings::explanationAt(std::uint32_t position) const {
    return explain(ranges_.covering(position));
}

bool MarkedFindings::isStop(check::Range range) const {
    return !ranges_.at(range).empty();
}

std::optional<check::Range> MarkedFindings::stopAfter(check::Range key, bool strict) const {
    return ranges_.firstAfter(key, strict);
}

std::optional<check::Range> MarkedFindings::stopBefore(check::Range key, bool strict) const {
    return ranges_.lastBefore(key, strict);
}

QString MarkedFindings::explanationOf(check::Range range) const {
    return explain(ranges_.at(range));
}

void MarkedFindings::decorate(std::vector<Decoration>& out) const {
    decorateWithin({0, std::numeric_limits<std::uint32_t>::max()}, out);
}

void MarkedFindings::decorateWithin(check::Range within, std::vector<Decoration>& out) const {
    const std::vector<check::Hit>& hits = ranges_.hits(); // by start
    // Only ranges starting less than the longest length before `within` reach it.
    const std::uint32_t from = within.start > longest_ ? within.start - longest_ : 0;
    auto it =
        std::lower_bound(hits.begin(), hits.end(), from,
                         [](const check::Hit& h, std::uint32_t start) { return h.start < start; });
    // The start alone does not settle it: a short range after `from` can still end before
    // `within`, so each candidate is tested for overlap.
    for (; it != hits.end() && it->start < within.end(); ++it)
        if (const check::Range r{it->start, it->length}; overlaps(r, within))
            out.push_back({r, format_});
}

VariantFindings::VariantFindings(const std::vector<list::Word>& words,
                                 const std::vector<check::Variant>& variants,
                                 std::u16string_view text)
    : MarkedFindings(variantRanges(variants), variantUnderline()) {
    // The characters are copied because `text` is only a view and the explanation is asked for
    // later, after the text may have changed. One entry is pushed per variant, none skipped, to
    // match the numbering of variantRanges.
    entries_.reserve(variants.size());
    for (const check::Variant& v : variants)
        entries_.push_back(
            {keep(words, v.word), std::u16string(text.substr(v.start, v.length)), v.kinds});
}

QString VariantFindings::explainEntry(std::uint32_t entry) const {
    const Entry& e = entries_[entry];
    return explainVariant(kept(e.word), e.form, e.kinds);
}

AllowedFindings::AllowedFindings(const std::vector<list::Word>& words,
                                 const std::vector<check::AllowedUse>& allowed)
    : MarkedFindings(
          [&] {
              // Numbers the ranges by place in `allowed`; the loop below must push its entries in
              // that same order.
              std::vector<check::Hit> ranges;
              ranges.reserve(allowed.size());
              for (std::uint32_t i = 0; i < allowed.size(); ++i)
                  ranges.push_back({i, allowed[i].start, allowed[i].length});
              return ranges;
          }(),
          allowedUnderline()) {
    entries_.reserve(allowed.size());
    // `phrase` is an index into the word's own allowedUses; the phrase itself is copied into the
    // entry.
    for (const check::AllowedUse& a : allowed)
        entries_.push_back({keep(words, a.word), words.at(a.word).allowedUses.at(a.phrase)});
}

QString AllowedFindings::explainEntry(std::uint32_t entry) const {
    const Entry& e = entries_[entry];
    return explainAllowedUse(kept(e.word), e.phrase);
}

Findings::Findings(QTextDocument* document) : QObject(document) {
    // A document reports its changes only once it has a layout (an editor's
    // always has one).
    document->documentLayout();
    connect(document, &QTextDocument::contentsChange, this, &Findings::contentsChange);
}

// The constructor makes the document the QObject parent, which is how findChild meets the same
// instance on the next call and why the raw `new` needs no delete here.
Findings& Findings::of(QTextDocument& document) {
    if (auto* found = document.findChild<Findings*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new Findings(&document);
}

// lower_bound keeps sets_ sorted by kind whatever the order of the calls, and explanations are
// joined in that order. A null `findings` for a kind that is absent changes nothing, though
// changed() is still emitted.
void Findings::set(FindingKind kind, std::unique_ptr<FindingSet> findings) {
    const auto at = std::lower_bound(sets_.begin(), sets_.end(), kind,
                                     [](const auto& s, FindingKind k) { return s.first < k; });
    if (at != sets_.end() && at->first == kind) {
        if (findings)
            at->second = std::move(findings);
        else
            sets_.erase(at);
    } else if (findings) {
        sets_.emplace(at, kind, std::move(findings));
    }
    emit changed();
}

void Findings::clear() {
    sets_.clear();
    emit changed();
}

// Edits can drain a set that stays in sets_, so an empty set is treated like a missing one.
const FindingSet* Findings::get(FindingKind kind) const {
    for (const auto& [k, set] : sets_)
        if (k == kind && !set->empty())
            return set.get();
    return nullptr;
}

bool Findings::empty() const {
    return std::all_of(sets_.begin(), sets_.end(), [](const auto& s) { return s.second->empty(); });
}

QString Findings::explanationAt(int position) const {
    QString out;
    // Without this, -1 would become 4294967295 in the cast below.
    if (position < 0)
        return out;
    for (const auto& [kind, set] : sets_)
        if (!set->empty())
            out += set->explanationAt(static_cast<std::uint32_t>(position));
    return out;
}

std::optional<Findings::Stop> Findings::adjacentStop(check::Range selection, bool forward) const {
    std::vector<const FindingSet*> present;
    for (const auto& [kind, set] : sets_)
        if (!set->empty())
            present.push_back(set.get());
    if (present.empty())
        return std::nullopt;
    // A caret has length 0 and so never counts as a stop. `strict` follows from this: on a stop
    // the search must leave it, elsewhere a stop starting right at the selection may be taken.
    const bool onStop = selection.length > 0 &&
                        std::any_of(present.begin(), present.end(),
                                    [&](const auto* set) { return set->isStop(selection); });
    // The nearest stop of each kind, then the nearest of those; past the last
    // (before the first) stop, around to the first (last) of all.
    const auto nearest = [&](check::Range key, bool strict) {
        std::optional<check::Range> best;
        for (const FindingSet* set : present) {
            const std::optional<check::Range> candidate =
                forward ? set->stopAfter(key, strict) : set->stopBefore(key, strict);
            if (candidate && (!best || (forward ? stopBefore(*candidate, *best)
                                                : stopBefore(*best, *candidate))))
                best = candidate;
        }
        return best;
    };
    // With stops {2,3}, {5,4} and {5,2}, going forward from {5,4} gives {5,2}. From {5,2} nothing
    // follows, so the second search starts at {0,0}, not strict, and wraps to {2,3}. Backwards,
    // the wrap starts from the largest position instead.
    std::optional<check::Range> stop = nearest(selection, onStop);
    if (!stop)
        stop = nearest(forward ? check::Range{0, 0}
                               : check::Range{std::numeric_limits<std::uint32_t>::max(), 0},
                       false);
    if (!stop)
        return std::nullopt;
    // The same range found by several kinds is one stop, so its explanation is gathered from all
    // of them, not just from the set that supplied it.
    return Stop{*stop, explanationOf(*stop)};
}

QString Findings::explanationOf(check::Range range) const {
    QString explanation;
    for (const auto& [kind, set] : sets_)
        if (!set->empty())
            explanation += set->explanationOf(range);
    return explanation;
}

// Hits add nothing here, since HitFindings keeps the default decorate(); their colour is part of
// the document's formats.
std::vector<Decoration> Findings::decorations() const {
    std::vector<Decoration> out;
    for (const auto& [kind, set] : sets_)
        if (!set->empty())
            set->decorate(out);
    return out;
}

std::vector<Decoration> Findings::decorations(check::Range within) const {
    std::vector<Decoration> out;
    for (const auto& [kind, set] : sets_)
        if (!set->empty())
            set->decorateWithin(within, out);
    return out;
}

void Findings::holdEdits() {
    // An engaged but empty list is what marks holding as active; calling this again starts over
    // with an empty list.
    held_.emplace();
}

std::vector<Findings::Edit> Findings::takeHeldEdits() {
    std::vector<Edit> edits = held_ ? std::move(*held_) : std::vector<Edit>();
    // Moving the vector out leaves the optional engaged, so without the reset contentsChange would
    // go on holding. The edits are returned unapplied; the findings follow them only if the caller
    // hands them to apply.
    held_.reset();
    return edits;
}

// Edits are taken in order, each position counting in the text as the earlier ones left it. Every
// set has moved before edited() goes out for that edit, and changed() follows once after the last.
// With no findings at the start, neither signal is sent.
void Findings::apply(const std::vector<Edit>& edits) {
    if (empty())
        return;
    for (const Edit& e : edits) {
        if (e.from < 0)
            continue;
        for (auto& [kind, set] : sets_)
            if (!set->empty())
                set->edit(static_cast<std::uint32_t>(e.from),
                          static_cast<std::uint32_t>(std::max(e.removed, 0)),
                          static_cast<std::uint32_t>(std::max(e.added, 0)));
        emit edited(e);
    }
    emit changed();
}

void Findings::contentsChange(int from, int removed, int added) {
    // Tested first, so that pure format changes are neither applied nor recorded while holding.
    // The counter lets FormatOnly objects nest.
    if (formatOnly_ > 0)
        return;
    // Held changes are recorded even when there are no findings or `from` is negative; apply sorts
    // those out later.
    if (held_)
        held_->push_back({from, removed, added});
    else if (!empty() && from >= 0)
        apply({{from, removed, added}});
}

} // namespace quillora::ui
