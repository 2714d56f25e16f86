#pragma once

#include "check/allowed.h"
#include "check/hits.h"
#include "check/matcher.h"
#include "check/variants.h"
#include "list/store.h"

#include <QObject>
#include <QString>
#include <QTextCharFormat>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QTextDocument;

namespace quillora::ui {

// What the findings of one kind add to the text's look besides the document's
// own formats (an underline, a background): `format` over `range`.
struct Decoration {
    check::Range range;
    QTextCharFormat format;
};

// The findings of one kind of the last check, as the window presents them:
// where they stand in the text (following its edits), what the reviewer reads
// about them, the stops F3 walks through and how they are drawn. Positions are
// document positions (UTF-16 code units of RichEdit::documentText()).
class FindingSet {
public:
    virtual ~FindingSet() = default;

    virtual bool empty() const = 0;
    // The text changed at `position`: `removed` code units went, `added` came.
    // Findings behind the change move with it; findings whose characters
    // changed are dropped.
    virtual void edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added) = 0;

    // The explanation, as rich text, of the findings covering the character at
    // `position`; empty where none does.
    virtual QString explanationAt(std::uint32_t position) const = 0;

    // The stops: the ranges of the findings in text order (start ascending, the
    // longer first), findings of the same range being one stop.
    // Whether `range` is a stop.
    virtual bool isStop(check::Range range) const = 0;
    // The first stop after `key`, or the last one before it, without wrapping
    // around: when `strict`, ordered after (before) `key` itself; otherwise
    // starting at or after (before) key.start.
    virtual std::optional<check::Range> stopAfter(check::Range key, bool strict) const = 0;
    virtual std::optional<check::Range> stopBefore(check::Range key, bool strict) const = 0;
    // The explanation, as rich text, shown beside the stop `range`; empty when
    // no finding of this kind has exactly that range.
    virtual QString explanationOf(check::Range range) const = 0;

    // Appends how the findings are drawn over the text; the document's formats
    // alone show them when nothing is appended.
    virtual void decorate(std::vector<Decoration>& out) const { static_cast<void>(out); }
    // The same for the findings whose range overlaps `within` only; by default
    // those of decorate() that do.
    virtual void decorateWithin(check::Range within, std::vector<Decoration>& out) const;
};

// The kinds of finding, in the order their explanations are shown.
enum class FindingKind : int {
    Hit,     // a word of the list, coloured red by the check
    Variant, // a word of the list written in another form, underlined in orange
    Allowed, // a word of the list in a phrase its row allows, underlined in grey
};

// The hits of a check: the words of the list that occur in the text.
class HitFindings final : public FindingSet {
public:
    HitFindings(std::vector<list::Word> words, check::HitIndex hits);

    const check::HitIndex& index() const { return hits_; }

    bool empty() const override { return hits_.empty(); }
    void edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added) override;
    QString explanationAt(std::uint32_t position) const override;
    bool isStop(check::Range range) const override;
    std::optional<check::Range> stopAfter(check::Range key, bool strict) const override;
    std::optional<check::Range> stopBefore(check::Range key, bool strict) const override;
    QString explanationOf(check::Range range) const override;

private:
    std::vector<list::Word> words_;
    check::HitIndex hits_;
};

// Findings that are no part of the document: ranges drawn over the text with
// a format of their own, gone when their characters are edited. Each range
// names an entry of the kind (its `word`), which explains it.
class MarkedFindings : public FindingSet {
public:
    // How many are left.
    std::size_t size() const { return ranges_.size(); }

    bool empty() const override { return ranges_.empty(); }
    void edit(std::uint32_t position, std::uint32_t removed, std::uint32_t added) override;
    QString explanationAt(std::uint32_t position) const override;
    bool isStop(check::Range range) const override;
    std::optional<check::Range> stopAfter(check::Range key, bool strict) const override;
    std::optional<check::Range> stopBefore(check::Range key, bool strict) const override;
    QString explanationOf(check::Range range) const override;
    void decorate(std::vector<Decoration>& out) const override;
    void decorateWithin(check::Range within, std::vector<Decoration>& out) const override;

protected:
    // `ranges`: where the entries stand, each naming its entry by `word`.
    MarkedFindings(std::vector<check::Hit> ranges, QTextCharFormat format);
    // The explanation of entry `entry`, as rich text.
    virtual QString explainEntry(std::uint32_t entry) const = 0;
    // The list's word `index` (of `words`), kept once however often it is named.
    std::uint32_t keep(const std::vector<list::Word>& words, std::uint32_t index);
    const list::Word& kept(std::uint32_t k) const { return words_[k]; }

private:
    QString explain(const std::vector<check::Hit>& found) const;

    std::vector<list::Word> words_; // the list's words that have findings, once each
    std::unordered_map<std::uint32_t, std::uint32_t> keptAt_; // list index -> words_ index
    // Where they stand, following the edits; each range's `word` is its entry.
    check::HitIndex ranges_;
    QTextCharFormat format_;
    std::uint32_t longest_ = 0; // no range is longer (an edit drops, never stretches)
};

// The variants of a check: words of the list written in another form (see
// check/variants.h), an orange wavy underline.
class VariantFindings final : public MarkedFindings {
public:
    // `variants` of `words`, found in `text` (the text as checked, whose
    // characters they cover).
    VariantFindings(const std::vector<list::Word>& words,
                    const std::vector<check::Variant>& variants, std::u16string_view text);

private:
    QString explainEntry(std::uint32_t entry) const override;
    struct Entry {
        std::uint32_t word;  // kept()
        std::u16string form; // the original characters
        check::VariantKinds kinds;
    };
    std::vector<Entry> entries_;
};

// The allowed uses of a check (check/allowed.h): words of the list inside a
// phrase their row allows, no hits, a grey dotted underline.
class AllowedFindings final : public MarkedFindings {
public:
    AllowedFindings(const std::vector<list::Word>& words,
                    const std::vector<check::AllowedUse>& allowed);

private:
    QString explainEntry(std::uint32_t entry) const override;
    struct Entry {
        std::uint32_t word; // kept()
        std::u16string phrase;
    };
    std::vector<Entry> entries_;
};

// The findings of the last check, bound to the document they were found in (a
// child of it, so they go with it). They follow the edits the document reports
// until the next check replaces them; red left from earlier checks is the
// document's format and stays without them.
//
// Every kind is kept in a FindingSet of its own; what the reviewer sees at a
// place and the order of the stops take all kinds together.
class Findings : public QObject {
    Q_OBJECT
public:
    // The findings bound to `document`, made (empty) on first use.
    static Findings& of(QTextDocument& document);

    // Replaces the findings of `kind`; nullptr drops them.
    void set(FindingKind kind, std::unique_ptr<FindingSet> findings);
    // Drops the findings of every kind.
    void clear();
    // The findings of `kind`; nullptr when there are none.
    const FindingSet* get(FindingKind kind) const;
    // No finding of any kind.
    bool empty() const;

    // The explanations of every finding covering the character at `position`,
    // kind by kind; empty where none does.
    QString explanationAt(int position) const;

    // The stop to visit after, or before, `selection` (an empty one is a
    // caret) in text order, taking the stops of all kinds together and
    // wrapping around: when `selection` is a stop, the neighbour of that stop;
    // otherwise the first stop starting at or after the selection's start, or
    // the last one starting before it. Nothing when there are no findings.
    struct Stop {
        check::Range range;
        QString explanation; // of every finding of exactly that range
    };
    std::optional<Stop> adjacentStop(check::Range selection, bool forward) const;
    // The explanation of every finding of exactly `range`, kind by kind.
    QString explanationOf(check::Range range) const;

    // How the findings of every kind are drawn over the text; those overlapping
    // `within` only.
    std::vector<Decoration> decorations() const;
    std::vector<Decoration> decorations(check::Range within) const;

    // A change of the text, as the document reports it (contentsChange).
    struct Edit {
        int from;
        int removed;
        int added;
    };
    // While one lives, the changes the document reports change formats only
    // (colouring), no characters: the findings stay where they are.
    class FormatOnly {
    public:
        explicit FormatOnly(Findings& findings) : findings_(findings) { ++findings_.formatOnly_; }
        ~FormatOnly() { --findings_.formatOnly_; }
        FormatOnly(const FormatOnly&) = delete;
        FormatOnly& operator=(const FormatOnly&) = delete;

    private:
        Findings& findings_;
    };
    // From now on the changes the document reports are held back, not applied,
    // until takeHeldEdits: for an editor that knows the edits better than the
    // document reports them (an input method's).
    void holdEdits();
    // Ends holdEdits and gives the changes reported meanwhile.
    std::vector<Edit> takeHeldEdits();
    // Lets the findings follow `edits`, one after another.
    void apply(const std::vector<Edit>& edits);

signals:
    // The findings were replaced, or moved or dropped by an edit.
    void changed();
    // The findings followed a change of the text (before changed()).
    void edited(Findings::Edit edit);

private:
    explicit Findings(QTextDocument* document);
    void contentsChange(int from, int removed, int added);

    // The findings of each kind present, in the order of the kinds.
    std::vector<std::pair<FindingKind, std::unique_ptr<FindingSet>>> sets_;
    int formatOnly_ = 0;
    std::optional<std::vector<Edit>> held_;
};

} // namespace quillora::ui
