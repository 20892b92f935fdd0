#pragma once
// The optional-content (layer) state of one source document: in which state a
// conforming reader opens each group, the visibility of groups and membership
// rules, and — joined with how our drawing path was measured to treat them
// (LayerDrawing) — a verdict per group or rule and place. Also the walk of a
// page's resources that tells whether optional content that could come out
// wrong is used at all, and whether only where the content scan follows it.
//
// Terms: a group is an optional-content group (/Type /OCG); a rule is a
// membership dictionary (/Type /OCMD). Dictionaries are compared by identity.
// Nothing here throws: malformed entries are skipped.
//
// A LayerStates is used only under its document's lock; its memos (resources,
// and the answers per group or rule) are not safe for concurrent use.
#include <array>
#include <memory>
#include <optional>

#include "pdf/scan/LayerDrawing.h"
#include "platform/pdf/PdfAccess.h"

namespace plenwick {

namespace pdf {
class Document;
}

// The answer for one group or rule at one place.
struct LayerVerdict {
    bool meant = true;    // a reader shows it
    bool drawn = true;    // our drawing path draws it
    bool unsure = false;  // either answer may be wrong
    bool operator==(const LayerVerdict&) const = default;
};

class LayerStates {
public:
    struct Risk {
        bool content = false;    // reachable from content the scan follows (marked content, XObject /OC)
        bool elsewhere = false;  // reachable from a pattern, a Type 3 font or a soft mask
        bool operator==(const Risk&) const = default;
        Risk& operator|=(const Risk& o) {
            content = content || o.content;
            elsewhere = elsewhere || o.elsewhere;
            return *this;
        }
    };

    // Nested resources deeper than this are not walked; the walk then reports
    // `elsewhere` (it cannot tell).
    static constexpr int kMaxResourceDepth = 32;
    // Rounds of walking again until the results of a resource cycle settle.
    static constexpr int kMaxSettleRounds = 64;
    // Visibility expressions deeper than this (counted from 0) are undetermined.
    static constexpr int kMaxExpressionDepth = 15;

    // Absent when the document has no catalog or no /OCProperties dictionary.
    // drawing: how the drawing path treats layers, measured before the first
    // reader is opened and handed down (it must outlive the states); null:
    // the cautious value.
    static std::unique_ptr<LayerStates> make(pdf::Document& document, const LayerDrawing* drawing = nullptr);
    static std::unique_ptr<LayerStates> make(const pdf::Object& catalog, const LayerDrawing* drawing = nullptr);

    bool allOffExcept() const { return allOffExcept_; }
    // How the drawing path treats layers, as this instance judges it (the
    // content scan reads its quirks from the same value).
    const LayerDrawing& drawing() const;
    const pdf::ObjectSet& off() const { return off_; }
    const pdf::ObjectSet& unsure() const { return unsure_; }
    const pdf::ObjectSet& listed() const { return listed_; }

    // Whether a conforming reader shows content marked with g when the
    // document opens.
    bool isVisible(const pdf::Object& g) const;
    // The value of a /VE visibility expression; absent when undetermined.
    std::optional<bool> evaluate(const pdf::Object& expression, int depth = 0) const;
    // Whether what a reader shows of g cannot be told; false for no g.
    bool isUnsure(const std::optional<pdf::Object>& g) const;
    LayerDrawing::Kind kind(const pdf::Object& g) const;
    // What the drawing draws for g under one reading.
    bool drawn(LayerDrawing::Reading reading, const pdf::Object& g) const;
    LayerVerdict verdict(const pdf::Object& g, LayerDrawing::Place place) const;
    // Whether content of g could come out differently from what a reader shows.
    bool isRisky(const pdf::Object& g) const;

    // The risk of a resource dictionary, memoised per dictionary.
    Risk risk(const pdf::Object& resources);
    // The risk of one XObject or page-tree dictionary that inherits
    // parentResources (or nothing).
    Risk risk(const pdf::Object& object, const std::optional<pdf::Object>& parentResources);

private:
    LayerStates() = default;
    void read(const pdf::Object& properties);
    bool isRule(const pdf::Object& g) const;
    bool isOff(const pdf::Object& g) const { return off_.count(pdf::identity(g)) > 0; }
    std::optional<bool> evaluate(const pdf::Object& expression, int depth,
                                 pdf::ObjectMap<std::optional<bool>>& memo) const;
    template <class Walk>
    Risk settled(Walk&& walk);
    Risk walk(const pdf::Object& resources, int depth);
    Risk objectRisk(const pdf::Object& object, const std::optional<pdf::Object>& parentResources, int depth);
    bool ocRisky(const pdf::Object& d) const;

    bool allOffExcept_ = false;
    pdf::ObjectSet off_;
    pdf::ObjectSet unsure_;
    pdf::ObjectSet listed_;
    // Walk results: final ones in risks_; walks under way with their value so
    // far in active_; results that met a walk under way (a cycle) in
    // provisional_ until the walk that met it has settled.
    pdf::ObjectMap<Risk> risks_;
    pdf::ObjectMap<Risk> active_;
    pdf::ObjectMap<Risk> provisional_;
    bool provisionalResults_ = false;
    const LayerDrawing* drawing_ = nullptr;
    // Answers per group or rule, by identity: they depend on nothing that
    // changes, and a rule's lists and /VE can be long while a page may name
    // it countless times.
    mutable pdf::ObjectMap<bool> visible_;
    mutable pdf::ObjectMap<bool> unsureAnswers_;
    mutable pdf::ObjectMap<bool> risky_;
    mutable std::array<pdf::ObjectMap<LayerVerdict>, LayerDrawing::placeCount> verdicts_;
};

}  // namespace plenwick
