// Optional-content states: construction, visibility of groups and rules,
// usage application, kinds, verdicts and the resource walk.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "pdf/scan/LayerStates.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using fixtures::PdfBuilder;
using Reading = LayerDrawing::Reading;
using Place = LayerDrawing::Place;
using Kind = LayerDrawing::Kind;
using Risk = LayerStates::Risk;

namespace {

// A drawing path that draws exactly what a reader shows, everywhere.
LayerDrawing faithfulDrawing() {
    LayerDrawing d;
    for (auto& byPlace : d.fits)
        for (auto& byKind : byPlace)
            for (auto& readings : byKind) readings = {Reading::meant};
    d.isMeasured = true;
    return d;
}

const LayerDrawing kUnmeasured = LayerDrawing::unmeasured();
const LayerDrawing kFaithful = faithfulDrawing();

// A document with three groups A, B and C; texts name them as {A}, {B}, {C}.
struct Fixture {
    PdfBuilder b;
    QPDFObjectHandle A, B, C;

    Fixture() {
        A = b.add("<< /Type /OCG /Name (A) >>");
        B = b.add("<< /Type /OCG /Name (B) >>");
        C = b.add("<< /Type /OCG /Name (C) >>");
    }
    std::string sub(std::string text) const {
        const std::pair<const char*, const QPDFObjectHandle*> refs[] = {{"{A}", &A}, {"{B}", &B}, {"{C}", &C}};
        for (auto [key, h] : refs)
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 3, PdfBuilder::ref(*h));
        return text;
    }
    QPDFObjectHandle add(const std::string& text) { return b.add(sub(text)); }
    QPDFObjectHandle object(const std::string& text) { return b.object(sub(text)); }
    std::unique_ptr<LayerStates> states(const std::string& ocProperties, const LayerDrawing* drawing = &kFaithful) {
        b.setCatalog("OCProperties", sub(ocProperties));
        return LayerStates::make(b.catalog(), drawing);
    }
};

}  // namespace

TEST(LayerStates, Construction) {
    {
        Fixture f;
        EXPECT_EQ(LayerStates::make(f.b.catalog(), &kFaithful), nullptr);  // no /OCProperties
        f.b.setCatalog("OCProperties", "[1 2]");
        EXPECT_EQ(LayerStates::make(f.b.catalog(), &kFaithful), nullptr);  // not a dictionary
    }
    {
        // Without /D every group is visible; only unlisted groups are unsure.
        Fixture f;
        auto s = f.states("<< /OCGs [{A} {B}] >>");
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->allOffExcept());
        EXPECT_TRUE(s->isVisible(f.A));
        EXPECT_TRUE(s->isVisible(f.B));
        EXPECT_FALSE(s->isUnsure(f.A));
        EXPECT_TRUE(s->isUnsure(f.C));
        EXPECT_FALSE(s->isUnsure(std::nullopt));
    }
    {
        // Base state OFF: every group off except those in /ON, and all risky.
        Fixture f;
        auto s = f.states("<< /OCGs [{A} {B}] /D << /BaseState /OFF /ON [{A}] >> >>");
        EXPECT_TRUE(s->allOffExcept());
        EXPECT_TRUE(s->isVisible(f.A));
        EXPECT_FALSE(s->isVisible(f.B));
        EXPECT_TRUE(s->isRisky(f.A));
        EXPECT_TRUE(s->isRisky(f.B));
    }
    {
        // /ON matters only with base state OFF; /Unchanged is not OFF.
        Fixture f;
        auto s = f.states("<< /OCGs [{A} {B}] /D << /BaseState /Unchanged /ON [{B}] /OFF [{B}] >> >>");
        EXPECT_FALSE(s->allOffExcept());
        EXPECT_FALSE(s->isVisible(f.B));
        EXPECT_TRUE(s->isVisible(f.A));
        EXPECT_FALSE(s->isRisky(f.A));
    }
    {
        // A group turned off but not listed: invisible and unsure. A lone
        // dictionary counts as a list of one; non-dictionaries are skipped.
        Fixture f;
        auto s = f.states("<< /OCGs {A} /D << /OFF [{C} 7 /B] >> >>");
        EXPECT_FALSE(s->isVisible(f.C));
        EXPECT_TRUE(s->isUnsure(f.C));
        EXPECT_TRUE(s->isVisible(f.B));
        EXPECT_FALSE(s->isUnsure(f.A));
    }
}

TEST(LayerStates, UsageApplication) {
    struct Case {
        const char* what;
        std::string as;     // the /AS entry (B is the group with /Usage)
        std::string usage;  // B's /Usage
        bool bOff;          // B in /OFF
        bool unsure;
    };
    const Case cases[] = {
        {"view state turns an on group off", "<< /Event /View /Category [/View] /OCGs [{B}] >>",
         "<< /View << /ViewState /OFF >> >>", false, true},
        {"view state turns an off group on", "<< /Event /View /Category [/View] /OCGs [{B}] >>",
         "<< /View << /ViewState /ON >> >>", true, true},
        {"no view state counts as on", "<< /Event /View /Category [/View] /OCGs [{B}] >>", "<< /View << >> >>",
         true, true},
        {"view state agrees with the default", "<< /Event /View /Category [/View] /OCGs [{B}] >>",
         "<< /View << /ViewState /OFF >> >>", true, false},
        {"print state", "<< /Event /View /Category /Print /OCGs {B} >>", "<< /Print << /PrintState /OFF >> >>",
         false, true},
        {"export state agreeing", "<< /Event /View /Category [/Export] /OCGs [{B}] >>",
         "<< /Export << /ExportState /ON >> >>", false, false},
        {"zoom, whatever it holds", "<< /Event /View /Category /Zoom /OCGs [{B}] >>", "<< /Zoom << /min 0 >> >>",
         false, true},
        {"category without a usage entry", "<< /Event /View /Category [/Zoom /View] /OCGs [{B}] >>",
         "<< /Print << /PrintState /OFF >> >>", false, false},
        {"print event is not read", "<< /Event /Print /Category [/View] /OCGs [{B}] >>",
         "<< /View << /ViewState /OFF >> >>", false, false},
        {"no event", "<< /Category [/View] /OCGs [{B}] >>", "<< /View << /ViewState /OFF >> >>", false, false},
        {"state of the wrong type", "<< /Event /View /Category [/View] /OCGs [{B}] >>",
         "<< /View << /ViewState (OFF) >> >>", true, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.B.replaceKey("/Usage", f.object(c.usage));
        std::string off = c.bOff ? "/OFF [{B}]" : "";
        auto s = f.states("<< /OCGs [{A} {B}] /D << " + off + " /AS [" + c.as + "] >> >>");
        EXPECT_EQ(s->isUnsure(f.B), c.unsure) << c.what;
        EXPECT_FALSE(s->isUnsure(f.A)) << c.what;
        EXPECT_EQ(s->isVisible(f.B), !c.bOff) << c.what;  // usage never changes the opening state
        EXPECT_EQ(s->isRisky(f.B), c.unsure || c.bOff) << c.what;
    }
}

TEST(LayerStates, VisibilityOfRules) {
    // A is on, B is off.
    struct Case {
        const char* rule;
        bool visible;
    };
    const Case cases[] = {
        {"/OCGs [{A} {B}] /P /AllOn", false},
        {"/OCGs [{A} {B}] /P /AnyOn", true},
        {"/OCGs [{A} {B}] /P /AnyOff", true},
        {"/OCGs [{A} {B}] /P /AllOff", false},
        {"/OCGs [{A} {B}]", true},
        {"/OCGs [{A} {B}] /P /Bogus", true},
        {"/OCGs [{A} {B}] /P (AllOn)", true},  // /P of the wrong type: AnyOn
        {"/OCGs [{B}]", false},
        {"/OCGs {B} /P /AllOff", true},
        {"/OCGs {A} /P /AnyOff", false},
        {"/OCGs []", true},
        {"", true},
        {"/OCGs [5 /x]", true},  // no dictionaries: no members
        {"/VE [/Not {A} {B}]", false},  // only the first operand counts
        {"/VE [/Not {B}]", true},
        {"/VE [/And]", true},
        {"/VE [/Or]", false},
        {"/VE [/And {A} {B}]", false},
        {"/VE [/Or {B} [/And {A} [/Not {B}]]]", true},
        {"/VE [/Or {B} 5 /A (x)]", false},  // other operands are dropped
        {"/VE [/Not] /OCGs [{A}]", true},  // undetermined: /OCGs and /P decide
        {"/VE [/Not] /OCGs [{B}]", false},
        {"/VE [{A}] /OCGs [{B}]", false},  // first element not a name
        {"/VE [/Xor {A}] /OCGs [{B}]", false},
        {"/VE [] /OCGs [{B}]", false},
        {"/VE {A} /OCGs [{B}]", false},  // /VE not an array
        {"/VE [/Not [/Xor]] /OCGs [{B}]", false},  // the undetermined operand is dropped: Not of nothing
        {"/VE [/And [/Xor] {B}]", false},
        {"/VE [/And [/Xor] {A}]", true},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto s = f.states("<< /OCGs [{A} {B}] /D << /OFF [{B}] >> >>");
        auto rule = f.add(std::string("<< /Type /OCMD ") + c.rule + " >>");
        EXPECT_EQ(s->isVisible(rule), c.visible) << c.rule;
    }
}

TEST(LayerStates, ExpressionDepth) {
    Fixture f;
    auto s = f.states("<< /OCGs [{A} {B}] /D << /OFF [{B}] >> >>");
    // n arrays [/Or [/Or ... [/Or {A}]]]: the innermost is at depth n - 1.
    auto nested = [&](int n) {
        std::string text = "[/Or {A}]";
        for (int i = 1; i < n; ++i) text = "[/Or " + text + "]";
        return f.object(text);
    };
    EXPECT_EQ(s->evaluate(nested(16)), true);
    // At 17 the innermost is undetermined and dropped: every /Or above is empty.
    EXPECT_EQ(s->evaluate(nested(17)), false);
    EXPECT_EQ(s->evaluate(nested(1), 15), true);
    EXPECT_EQ(s->evaluate(nested(1), 16), std::nullopt);

    // Arrays shared through references: 16 levels of 30 references each to
    // the level below. Read naively that is 30^15 evaluations.
    QPDFObjectHandle level = f.add("[/And {A}]");
    for (int i = 0; i < 15; ++i) {
        std::string text = "[/And";
        for (int k = 0; k < 30; ++k) text += " " + PdfBuilder::ref(level);
        level = f.add(text + "]");
    }
    auto rule = f.add("<< /Type /OCMD /VE " + PdfBuilder::ref(level) + " /OCGs [{B}] >>");
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(s->isVisible(rule));
    EXPECT_FALSE(s->isUnsure(rule));
    EXPECT_TRUE(s->isRisky(rule) == false);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // A /VE that contains itself ends at the depth limit.
    auto self = f.add("[/Or {B}]");
    self.appendItem(self);
    auto selfRule = f.add("<< /Type /OCMD /VE " + PdfBuilder::ref(self) + " >>");
    EXPECT_FALSE(s->isVisible(selfRule));
    EXPECT_FALSE(s->isUnsure(selfRule));
}

// A rule with a long /VE that a file names over and over (every marked-content
// section of a page, every annotation): each answer about it is worked out
// once, not at every mention.
TEST(LayerStates, LongRuleNamedOftenIsWorkedOutOnce) {
    Fixture f;
    auto s = f.states("<< /OCGs [{A} {B}] /D << /OFF [{B}] >> >>");
    std::string ve = "[/And";
    for (int i = 0; i < 100000; ++i) ve += " " + PdfBuilder::ref(f.A);
    auto rule = f.b.add("<< /Type /OCMD /VE " + ve + "] /OCGs [" + PdfBuilder::ref(f.B) + "] >>");
    auto started = std::chrono::steady_clock::now();
    int wrong = 0;
    for (int i = 0; i < 20000; ++i) {
        const Place place = i % 2 ? Place::content : Place::block;
        if (s->verdict(rule, place) != LayerVerdict{true, true, false}) ++wrong;
        if (!s->isVisible(rule) || s->isUnsure(rule) || s->isRisky(rule)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(LayerStates, Unsure) {
    struct Case {
        const char* what;
        std::string properties;
        std::string rule;  // empty: ask about group B
        bool unsure;
    };
    const std::string listed = "<< /OCGs [{A} {B}] >>";
    const std::string usage =
        "<< /OCGs [{A} {B}] /D << /AS [<< /Event /View /Category /Zoom /OCGs [{B}] >>] >> >>";
    const Case cases[] = {
        {"listed rule", listed, "/OCGs [{A} {B}]", false},
        {"member not listed", listed, "/OCGs [{A} {C}]", true},
        {"unlisted group deep in /VE", listed, "/VE [/And {A} [/Or [/Not {C}]]]", true},
        {"nothing listed", "<< /D << >> >>", "/OCGs [{A}]", true},
        {"no members", "<< /D << >> >>", "/P /AllOn", false},
        {"listed group", listed, "", false},
        {"group with a usage", usage, "", true},
        {"rule over a usage group", usage, "/OCGs [{A} {B}]", true},
        {"rule over other groups while some usage applies", usage, "/OCGs [{A}]", false},
        {"any /VE while some usage applies", usage, "/VE [/And {A}]", true},
        {"/VE while no usage applies", listed, "/VE [/And {A}]", false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.B.replaceKey("/Usage", f.object("<< /Zoom << >> >>"));
        auto s = f.states(c.properties);
        QPDFObjectHandle g = c.rule.empty() ? f.B : f.add("<< /Type /OCMD " + c.rule + " >>");
        EXPECT_EQ(s->isUnsure(g), c.unsure) << c.what;
    }
}

TEST(LayerStates, Kinds) {
    Fixture f;
    auto s = f.states("<< /OCGs [{A} {B}] >>");
    const std::pair<std::string, Kind> cases[] = {
        {"<< /Type /OCG >>", Kind::layer},
        {"<< /Name (no type) >>", Kind::layer},
        {"<< /Type /OCMD /OCGs [{A}] >>", Kind::simpleRule},
        {"<< /Type /OCMD /OCGs {A} /P /AnyOn >>", Kind::simpleRule},
        {"<< /Type /OCMD /OCGs [{A}] /P /AllOn >>", Kind::rule},
        {"<< /Type /OCMD /OCGs [{A} {B}] >>", Kind::rule},
        {"<< /Type /OCMD /OCGs [] >>", Kind::rule},
        {"<< /Type /OCMD /OCGs [{A}] /VE [/And {A}] >>", Kind::rule},
        {"<< /Type /OCMD /OCGs [{A} 3] /VE 5 >>", Kind::simpleRule},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(s->kind(f.add(text)), kind) << text;
}

TEST(LayerStates, ReadingsAndVerdicts) {
    Fixture f;
    auto s = f.states("<< /OCGs [{A} {B}] /D << /OFF [{B}] >> >>", &kUnmeasured);
    auto rule = f.add("<< /Type /OCMD /OCGs [{A} {B}] /P /AllOn >>");  // hidden, though A is on
    auto empty = f.add("<< /Type /OCMD >>");
    struct Case {
        Reading reading;
        bool a, b, rule, empty;
    };
    const Case cases[] = {
        {Reading::meant, true, false, false, true},   {Reading::anyOn, true, false, true, true},
        {Reading::asLayer, true, false, true, true},  {Reading::always, true, true, true, true},
        {Reading::never, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s->drawn(c.reading, f.A), c.a);
        EXPECT_EQ(s->drawn(c.reading, f.B), c.b);
        EXPECT_EQ(s->drawn(c.reading, rule), c.rule);
        EXPECT_EQ(s->drawn(c.reading, empty), c.empty);
    }

    // Unmeasured: nothing can be told.
    for (Place p : {Place::content, Place::contentInBlock, Place::block, Place::blockInBlock}) {
        EXPECT_EQ(s->verdict(f.A, p), (LayerVerdict{true, true, true}));
        EXPECT_EQ(s->verdict(rule, p), (LayerVerdict{false, true, true}));
    }
    EXPECT_TRUE(s->isRisky(f.A));

    // Measured: readings that agree decide; readings that disagree do not.
    LayerDrawing d = kUnmeasured;
    d.fits[0][int(Place::content)][int(Kind::layer)] = {Reading::anyOn, Reading::asLayer};
    d.fits[0][int(Place::content)][int(Kind::rule)] = {Reading::anyOn, Reading::asLayer};
    d.fits[0][int(Place::block)][int(Kind::rule)] = {Reading::meant, Reading::never};
    d.fits[1][int(Place::content)][int(Kind::rule)] = {Reading::never};
    Fixture g;
    auto m = g.states("<< /OCGs [{A} {B}] /D << /OFF [{B}] >> >>", &d);
    auto hiddenRule = g.add("<< /Type /OCMD /OCGs [{A} {B}] /P /AllOn >>");
    EXPECT_EQ(m->verdict(g.B, Place::content), (LayerVerdict{false, false, false}));
    EXPECT_EQ(m->verdict(g.A, Place::content), (LayerVerdict{true, true, false}));
    EXPECT_EQ(m->verdict(hiddenRule, Place::content), (LayerVerdict{false, true, false}));  // the bundle shows it
    EXPECT_EQ(m->verdict(hiddenRule, Place::block), (LayerVerdict{false, false, false}));   // both say: not drawn
    EXPECT_EQ(m->verdict(g.A, Place::block), (LayerVerdict{true, true, true}));             // nothing measured
    auto visibleRule = g.add("<< /Type /OCMD /OCGs [{A} {B}] /P /AnyOn >>");
    EXPECT_EQ(m->verdict(visibleRule, Place::block), (LayerVerdict{true, true, true}));  // meant and never disagree

    // Base state OFF reads the second table.
    Fixture h;
    auto off = h.states("<< /OCGs [{A} {B}] /D << /BaseState /OFF /ON [{A}] >> >>", &d);
    auto ruleA = h.add("<< /Type /OCMD /OCGs [{A} {B}] >>");
    EXPECT_EQ(off->verdict(ruleA, Place::content), (LayerVerdict{true, false, false}));
}

TEST(LayerStates, Risky) {
    Fixture f;
    auto s = f.states("<< /OCGs [{A} {B}] /D << /OFF [{B}] >> >>");
    EXPECT_FALSE(s->isRisky(f.A));  // visible, sure, drawn everywhere
    EXPECT_TRUE(s->isRisky(f.B));   // hidden
    EXPECT_TRUE(s->isRisky(f.C));   // not listed

    LayerDrawing d = kFaithful;
    d.fits[0][int(Place::blockInBlock)][int(Kind::layer)] = {Reading::never};
    Fixture g;
    auto m = g.states("<< /OCGs [{A} {B}] >>", &d);
    EXPECT_TRUE(m->isRisky(g.A));  // the drawing would hide it in nested forms
    EXPECT_FALSE(m->isRisky(g.add("<< /Type /OCMD /OCGs [{A}] >>")));
}

TEST(LayerStates, ResourceWalk) {
    Fixture f;
    auto s = f.states("<< /OCGs [{A} {B}] /D << /OFF [{B}] >> >>");
    // Resources built from text with {A}, {B} for the groups.
    auto walk = [&](const std::string& resources) { return s->risk(f.add(resources)); };
    auto form = [&](const std::string& resources, const std::string& extra = "") {
        return PdfBuilder::ref(f.b.addStream("", f.sub("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] " + extra +
                                                           " /Resources " + resources + " >>")));
    };
    const std::string risky = "<< /Properties << /P0 {B} >> >>";
    const std::string harmless = "<< /Properties << /P0 {A} >> >>";
    struct Case {
        const char* what;
        std::string resources;
        Risk risk;
    };
    const Case cases[] = {
        {"nothing", "<< >>", {false, false}},
        {"visible group", harmless, {false, false}},
        {"hidden group", risky, {true, false}},
        {"hidden rule", "<< /Properties << /R << /Type /OCMD /OCGs [{B}] >> >> >>", {true, false}},
        {"hidden group without /Type", "<< /Properties << /P0 << /Name (x) >> >> >>", {false, false}},
        {"properties of the wrong type", "<< /Properties [{B}] >>", {false, false}},
        {"form with risky resources", "<< /XObject << /Fm " + form(risky) + " >> >>", {true, false}},
        {"form with /OC of a hidden group", "<< /XObject << /Fm " + form("<< >>", "/OC {B}") + " >> >>",
         {true, false}},
        {"image with /OC of a hidden group",
         "<< /XObject << /Im " + PdfBuilder::ref(f.b.addStream("", f.sub("<< /Subtype /Image /OC {B} >>"))) +
             " >> >>",
         {true, false}},
        {"Type 3 font with risky glyph resources",
         "<< /Font << /F1 << /Type /Font /Subtype /Type3 /Resources " + risky + " >> >> >>", {false, true}},
        {"Type 1 font with the same resources",
         "<< /Font << /F1 << /Type /Font /Subtype /Type1 /Resources " + risky + " >> >> >>", {false, false}},
        {"Type 3 font with /OC", "<< /Font << /F1 << /Subtype /Type3 /OC {B} >> >> >>", {false, true}},
        {"tiling pattern with risky resources", "<< /Pattern << /P1 " + form(risky, "/PatternType 1") + " >> >>",
         {false, true}},
        {"shading pattern with /OC", "<< /Pattern << /P1 << /PatternType 2 /OC {B} >> >> >>", {false, true}},
        {"soft mask with risky resources",
         "<< /ExtGState << /G1 << /SMask << /S /Alpha /G " + form(risky) + " >> >> >> >>", {false, true}},
        {"soft mask group with /OC",
         "<< /ExtGState << /G1 << /SMask << /G " + form("<< >>", "/OC {B}") + " >> >> >> >>", {false, true}},
        {"soft mask given as a name", "<< /ExtGState << /G1 << /SMask /None >> >> >>", {false, false}},
        {"both", "<< /Properties << /P0 {B} >> /Font << /F << /Subtype /Type3 /OC {B} >> >> >>", {true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(walk(f.sub(c.resources)), c.risk) << c.what;
}

TEST(LayerStates, ResourceWalkFollowsAndCutsCycles) {
    Fixture f;
    auto s = f.states("<< /OCGs [{A} {B}] /D << /OFF [{B}] >> >>");

    // Resources that name themselves through a form's /Resources: walked once,
    // harmless on the second visit, risky through the hidden group.
    auto resources = f.add("<< /Properties << /P0 {B} >> >>");
    auto fm = f.b.addStream("", "<< /Subtype /Form /Resources " + PdfBuilder::ref(resources) + " >>");
    resources.replaceKey("/XObject", f.object("<< /Fm " + PdfBuilder::ref(fm) + " >>"));
    EXPECT_EQ(s->risk(resources), (Risk{true, false}));

    // Two resource dictionaries that reach each other through forms: whichever
    // is walked first, both reach the hidden group and the Type 3 font.
    auto r1 = f.add("<< /Properties << /P0 {B} >> >>");
    auto r2 = f.add("<< /Font << /F << /Subtype /Type3 /OC {B} >> >> >>");
    auto f1 = f.b.addStream("", "<< /Subtype /Form /Resources " + PdfBuilder::ref(r2) + " >>");
    auto f2 = f.b.addStream("", "<< /Subtype /Form /Resources " + PdfBuilder::ref(r1) + " >>");
    r1.replaceKey("/XObject", f.object("<< /Fm " + PdfBuilder::ref(f1) + " >>"));
    r2.replaceKey("/XObject", f.object("<< /Fm " + PdfBuilder::ref(f2) + " >>"));
    EXPECT_EQ(s->risk(r1), (Risk{true, true}));
    EXPECT_EQ(s->risk(r2), (Risk{true, true}));
    auto other = LayerStates::make(f.b.catalog(), &kFaithful);
    EXPECT_EQ(other->risk(r2), (Risk{true, true}));
    EXPECT_EQ(other->risk(r1), (Risk{true, true}));

    auto loop = f.add("<< >>");
    auto fm2 = f.b.addStream("", "<< /Subtype /Form /Resources " + PdfBuilder::ref(loop) + " >>");
    loop.replaceKey("/XObject", f.object("<< /Fm " + PdfBuilder::ref(fm2) + " >>"));
    EXPECT_EQ(s->risk(loop), (Risk{false, false}));

    // A form without resources of its own inherits the resources it is drawn
    // with; while those are being walked, they add nothing.
    auto parent = f.add("<< /Properties << /P0 {A} >> >>");
    auto bare = f.b.addStream("", "<< /Subtype /Form >>");
    parent.replaceKey("/XObject", f.object("<< /Fm " + PdfBuilder::ref(bare) + " >>"));
    EXPECT_EQ(s->risk(parent), (Risk{false, false}));
    auto riskyParent = f.add("<< /Properties << /P0 {B} >> >>");
    EXPECT_EQ(s->risk(bare, riskyParent), (Risk{true, false}));
    auto image = f.b.addStream("", "<< /Subtype /Image >>");
    EXPECT_EQ(s->risk(image, riskyParent), (Risk{false, false}));
    EXPECT_EQ(s->risk(bare, std::nullopt), (Risk{false, false}));

    // Shared resources: 40 levels, each drawing the next level's form twice
    // (2^40 paths); each level is walked once.
    QPDFObjectHandle below = f.add("<< /Properties << /P0 {B} >> >>");
    for (int i = 0; i < 40; ++i) {
        auto next = f.b.addStream("", "<< /Subtype /Form /Resources " + PdfBuilder::ref(below) + " >>");
        below = f.add("<< /XObject << /X1 " + PdfBuilder::ref(next) + " /X2 " + PdfBuilder::ref(next) + " >> >>");
    }
    auto started = std::chrono::steady_clock::now();
    Risk deep = s->risk(below);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Deeper than the walk follows: it cannot tell, and says so.
    EXPECT_TRUE(deep.elsewhere);
}

TEST(LayerStates, PageInheritsResources) {
    Fixture f;
    auto node = f.b.addPagesNode(f.sub("/Resources << /Properties << /P0 {B} >> >>"));
    auto page = f.b.addPage("", "", "", node);
    auto s = f.states("<< /OCGs [{A} {B}] /D << /OFF [{B}] >> >>");
    EXPECT_EQ(s->risk(page, std::nullopt), (Risk{false, false}));  // its own resources: none
    EXPECT_EQ(s->risk(node, std::nullopt), (Risk{true, false}));
    auto withOC = f.add("<< /Type /Page /OC {B} >>");
    EXPECT_EQ(s->risk(withOC, std::nullopt), (Risk{true, false}));
}
