// The feed format: decoding, every validation rule, the link rule and the
// entry operations.
#include <gtest/gtest.h>

#include <functional>

#include "quorvane/MoreAppsFeed.h"
#include "quorvane/MoreAppsHosts.h"

using namespace quorvane;
using Kind = MoreAppsError::Kind;

namespace {

// Hosts are taken from moreAppsHosts() so the tests follow its values. Some rows below spell hosts
// out in other letter case, and these must be changed along with it.
const std::string kMaker = "https://" + moreAppsHosts().maker;
const std::string kAppStore = "https://" + moreAppsHosts().appStore;

// An entry that passes the rules as it stands, so a test that changes one field knows which rule
// it has broken.
MoreAppsEntry entry(std::string id) {
    MoreAppsEntry e;
    e.id = std::move(id);
    e.name = "Tallybook";
    e.detail = "Counts what matters.";
    e.symbol = "list.bullet.rectangle";
    e.tint = "green";
    e.url = kMaker + "/mac/tallybook";
    return e;
}

// Fixes the schema at 1, the version the validator accepts; tests of other versions build
// MoreAppsFeed directly.
MoreAppsFeed feedOf(std::vector<MoreAppsEntry> apps) { return MoreAppsFeed{1, std::move(apps)}; }

// "valid", or the refusal in short.
template <class T>
std::string describe(const base::Result<T, MoreAppsError>& checked) {
    // Works for validate and decode alike, since only the error side of the result is looked at
    // and the value type does not matter.
    if (checked) return "valid";
    const MoreAppsError& e = checked.error();
    switch (e.kind) {
        case Kind::schema: return "schema " + std::to_string(e.number);
        case Kind::count: return "count " + std::to_string(e.number);
        // The text in what names the field and usually the entry, so the tables can check which
        // rule refused which entry.
        case Kind::invalid: return "invalid " + e.what;
        case Kind::tooLarge: return "tooLarge";
        case Kind::notJSON: return "notJSON";
    }
    // Reached only for a kind without a case above. As the switch has no default label, compilers
    // can warn when Kind gains a value.
    return "?";
}

// Here n counts copies, not bytes: 40 copies of an "e" with a combining accent make 120 bytes in
// UTF-8 but 40 visible characters.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(MoreAppsValidator, EntryRulesTable) {
    // A row changes one valid entry and gives the text that describe must return for the feed
    // holding it.
    struct Case {
        const char* label;
        std::function<void(MoreAppsEntry&)> change;
        std::string expected;
    };
    // One of the rows captures this by reference, so it has to outlive the table. The refusal
    // quotes only the first 60 characters of the id, which keeps an overlong id from filling the
    // message.
    const std::string id70 = repeat("a", 70);
    // Name length is counted in visible characters, so 40 accented letters pass where 41 plain
    // ones fail. Spaces around a name are accepted, but a name of nothing but spaces is not.
    // Invisible, control, private-use and unassigned characters are refused wherever they stand. A
    // refused id is quoted itself; other refusals name the field and the id of the entry.
    const std::vector<Case> cases{
        {"valid", [](MoreAppsEntry&) {}, "valid"},
        {"id with hyphen first", [](MoreAppsEntry& e) { e.id = "-tally"; }, "invalid id -tally"},
        {"id with capital", [](MoreAppsEntry& e) { e.id = "Tally"; }, "invalid id Tally"},
        {"id of 70", [&](MoreAppsEntry& e) { e.id = id70; }, "invalid id " + repeat("a", 60)},
        {"id of 60", [](MoreAppsEntry& e) { e.id = repeat("b", 60); }, "valid"},
        {"empty id", [](MoreAppsEntry& e) { e.id = ""; }, "invalid id "},
        {"id with accent", [](MoreAppsEntry& e) { e.id = "cafe\u0301"; }, "invalid id cafe\u0301"},
        {"empty bundleId", [](MoreAppsEntry& e) { e.bundleId = ""; }, "invalid bundleId of tally"},
        {"bundleId reverse domain", [](MoreAppsEntry& e) { e.bundleId = "com.Varn-hollow.Tally2"; }, "valid"},
        {"bundleId of 101", [](MoreAppsEntry& e) { e.bundleId = repeat("x", 101); }, "invalid bundleId of tally"},
        {"bundleId underscore", [](MoreAppsEntry& e) { e.bundleId = "com.a_b"; }, "invalid bundleId of tally"},
        {"name of spaces", [](MoreAppsEntry& e) { e.name = "   "; }, "invalid name of tally"},
        {"name with ideographic space only", [](MoreAppsEntry& e) { e.name = "\u3000"; }, "invalid name of tally"},
        {"name with tab", [](MoreAppsEntry& e) { e.name = "Tally\tbook"; }, "invalid name of tally"},
        {"name with line break", [](MoreAppsEntry& e) { e.name = "Tally\nbook"; }, "invalid name of tally"},
        {"name with zero-width joiner", [](MoreAppsEntry& e) { e.name = "Tally\u200Dbook"; }, "invalid name of tally"},
        {"name with soft hyphen", [](MoreAppsEntry& e) { e.name = "Tally\u00ADbook"; }, "invalid name of tally"},
        {"name with line separator", [](MoreAppsEntry& e) { e.name = "Tally\u2028"; }, "invalid name of tally"},
        {"name with private use", [](MoreAppsEntry& e) { e.name = "Tally\uE000"; }, "invalid name of tally"},
        {"name with unassigned", [](MoreAppsEntry& e) { e.name = "Tally\U000E0080"; }, "invalid name of tally"},
        {"name with emoji", [](MoreAppsEntry& e) { e.name = "Tally \U0001F4D2"; }, "valid"},
        {"name with leading spaces", [](MoreAppsEntry& e) { e.name = "  Tally  "; }, "valid"},
        {"name of 40", [](MoreAppsEntry& e) { e.name = repeat("n", 40); }, "valid"},
        {"name of 41", [](MoreAppsEntry& e) { e.name = repeat("n", 41); }, "invalid name of tally"},
        {"name of 40 accented characters",
         [](MoreAppsEntry& e) { e.name = repeat("e\u0301", 40); }, "valid"},
        {"detail of 120", [](MoreAppsEntry& e) { e.detail = repeat("d", 120); }, "valid"},
        {"detail of 121", [](MoreAppsEntry& e) { e.detail = repeat("d", 121); }, "invalid detail of tally"},
        {"empty detail", [](MoreAppsEntry& e) { e.detail = ""; }, "invalid detail of tally"},
        {"symbol with capital", [](MoreAppsEntry& e) { e.symbol = "doc.Text"; }, "invalid symbol of tally"},
        {"symbol with underscore", [](MoreAppsEntry& e) { e.symbol = "doc_text"; }, "invalid symbol of tally"},
        {"empty symbol", [](MoreAppsEntry& e) { e.symbol = ""; }, "invalid symbol of tally"},
        {"symbol of 61", [](MoreAppsEntry& e) { e.symbol = repeat("s", 61); }, "invalid symbol of tally"},
        {"tint in capitals", [](MoreAppsEntry& e) { e.tint = "Green"; }, "invalid tint of tally"},
        {"tint not one of 13", [](MoreAppsEntry& e) { e.tint = "magenta"; }, "invalid tint of tally"},
        {"tint gray", [](MoreAppsEntry& e) { e.tint = "gray"; }, "valid"},
        {"url http", [](MoreAppsEntry& e) { e.url = "http://" + moreAppsHosts().maker + "/x"; }, "invalid url of tally"},
        {"url other host", [](MoreAppsEntry& e) { e.url = "https://example.org/x"; }, "invalid url of tally"},
        {"url upper-case host", [](MoreAppsEntry& e) { e.url = "https://VARNHOLLOW.COM/mac/x"; }, "valid"},
        {"language in capitals",
         [](MoreAppsEntry& e) { e.localized = {{{"ES", {"Libreta", std::nullopt}}}}; }, "invalid language of tally"},
        {"language of one letter",
         [](MoreAppsEntry& e) { e.localized = {{{"e", {"Libreta", std::nullopt}}}}; }, "invalid language of tally"},
        {"language of three letters",
         [](MoreAppsEntry& e) { e.localized = {{{"spa", {"Libreta", std::nullopt}}}}; }, "invalid language of tally"},
        {"empty Spanish name",
         [](MoreAppsEntry& e) { e.localized = {{{"es", {"", std::nullopt}}}}; }, "invalid es name of tally"},
        {"Spanish detail of 121",
         [](MoreAppsEntry& e) { e.localized = {{{"es", {std::nullopt, repeat("d", 121)}}}}; },
         "invalid es detail of tally"},
        {"language with neither text",
         [](MoreAppsEntry& e) { e.localized = {{{"es", {std::nullopt, std::nullopt}}}}; }, "valid"},
        {"empty localized", [](MoreAppsEntry& e) { e.localized = std::map<std::string, MoreAppsEntry::Localized>{}; },
         "valid"},
        // The first failing rule wins: id before name, name before url.
        {"bad id and bad name",
         [](MoreAppsEntry& e) {
             // Both fields are now wrong, and the expected text names only the id.
             e.id = "X";
             e.name = "";
         },
         "invalid id X"},
        {"bad name and bad url",
         [](MoreAppsEntry& e) {
             // Here the id is still good, so the name is the first rule to fail and the url is not
             // reported.
             e.name = "";
             e.url = "nope";
         },
         "invalid name of tally"},
    };
    for (const auto& c : cases) {
        // A fresh entry for each row, so changes do not carry over from one row to the next.
        auto e = entry("tally");
        c.change(e);
        // The changed entry comes second, behind a valid one. The validator must therefore look
        // past the first entry and name the right one in its refusal.
        EXPECT_EQ(describe(MoreAppsValidator::validate(feedOf({entry("first"), e}), 60)), c.expected) << c.label;
    }
}

TEST(MoreAppsValidator, FeedRules) {
    EXPECT_EQ(describe(MoreAppsValidator::validate(MoreAppsFeed{2, {entry("a")}}, 60)), "schema 2");
    EXPECT_EQ(describe(MoreAppsValidator::validate(feedOf({}), 60)), "count 0");
    std::vector<MoreAppsEntry> many;
    // The ids run from app-0 to app-60 and are distinct, so the duplicate rule cannot be what
    // refuses the feed.
    for (int i = 0; i < 61; ++i) many.push_back(entry("app-" + std::to_string(i)));
    EXPECT_EQ(describe(MoreAppsValidator::validate(feedOf(many), 60)), "count 61");
    // The same 61 entries pass under a higher limit, so the maximum comes from the caller's
    // argument and is not fixed at 60.
    EXPECT_EQ(describe(MoreAppsValidator::validate(feedOf(many), 200)), "valid");
    // A limit below 1 is raised to 1.
    EXPECT_EQ(describe(MoreAppsValidator::validate(feedOf({entry("a")}), 0)), "valid");
    EXPECT_EQ(describe(MoreAppsValidator::validate(feedOf({entry("a")}), -5)), "valid");
    // With the limit raised from 0 to 1, two entries are still one too many, and the error gives
    // the number found, not the limit.
    EXPECT_EQ(describe(MoreAppsValidator::validate(feedOf({entry("a"), entry("b")}), 0)), "count 2");
    // Duplicates are found even when every other field differs.
    auto twin = entry("a");
    // Only the id is still shared with the first entry, and the two are not neighbours in the
    // feed, so comparing adjacent entries would miss the pair.
    twin.name = "Other";
    twin.tint = "red";
    EXPECT_EQ(describe(MoreAppsValidator::validate(feedOf({entry("a"), entry("b"), twin}), 60)), "invalid duplicate id a");
}

TEST(MoreAppsValidator, IsAllowedLink) {
    const std::string& maker = moreAppsHosts().maker;
    const std::string& store = moreAppsHosts().store;
    const std::string long200 = "https://" + maker + "/" + repeat("p", 200 - 9 - static_cast<int>(maker.size()));
    ASSERT_EQ(long200.size(), 200u);
    struct Case {
        std::string url;
        bool allowed;
    };
    // The scheme must be lower-case https. A port, user, query or fragment is refused even when
    // empty, as in ":/" or "/?". The maker's site is accepted bare or with www, while the store
    // also takes other labels in front, provided a dot separates them. Paths must be ASCII without
    // spaces, and a percent sign needs two hex digits after it.
    const std::vector<Case> cases{
        {"https://" + maker + "/mac/tallybook", true},
        {"https://www." + maker + "/mac", true},
        {"https://" + maker, true},
        {"https://" + moreAppsHosts().appStore + "/apps/com.varnhollow.Tally", true},
        {"https://" + store + "/l/tally", true},
        {"https://varnhollow." + store + "/l/tally", true},
        {"https://a.b." + store + "/", true},
        {"https://." + store + "/", false},
        {"https://evil" + store + "/", false},
        {"https://evil.org%2f." + store + "/", false},
        {"https://a!b." + store + "/", false},
        {"https://" + store + ".evil.org/", false},
        {"https://shop." + maker + "/", false},
        {"HTTPS://" + maker + "/", false},
        {"http://" + maker + "/", false},
        {"https://" + maker + ":443/", false},
        {"https://" + maker + ":/", false},
        {"https://" + maker + "/?", false},
        {"https://" + maker + "/a?b=c", false},
        {"https://" + maker + "/#", false},
        {"https://user@" + maker + "/", false},
        {"https://user:pw@" + maker + "/", false},
        {"https://" + maker + "/a b", false},
        {"https://" + maker + "/a\u00A0b", false},
        {"https://" + maker + "/a\u2003b", false},
        {"https://" + maker + "/a\x01", false},
        {"https://" + maker + "/caf\u00E9", false},
        {"https://" + maker + "/50%25", true},
        {"https://" + maker + "/50%2", false},
        {"https:///path", false},
        {"https:" + maker + "/x", false},
        {"", false},
        {long200, true},
        {long200 + "p", false},
    };
    // The last two rows mark the length limit: 200 characters are allowed and 201 are not.
    for (const auto& c : cases) EXPECT_EQ(MoreAppsValidator::isAllowedLink(c.url), c.allowed) << c.url;
}

TEST(MoreAppsValidator, DecodeShapesAndSizes) {
    // Built with toJson, so this also checks that what the encoder writes is accepted by the
    // decoder.
    const std::string good = toJson(feedOf({entry("a")}));
    EXPECT_TRUE(MoreAppsValidator::decode(good, 60));
    struct Case {
        std::string document;
        std::string expected;
    };
    // The object is deliberately left open, without its closing brace, so that a row can add
    // members such as "extra" before ending it with "}]}".
    const std::string app = R"({"id":"a","name":"A","detail":"D","symbol":"doc","tint":"red","url":")" + kMaker + R"(/a")";
    // A missing or mistyped required member makes the whole document notJSON, as do trailing text
    // and invalid UTF-8. Unknown members are ignored, and null counts as absent for optional
    // members only. The schema is compared as a number, so 1.0 passes and 1.5 does not. Once the
    // shape is right, the feed rules apply, which is why an empty list gives "count 0".
    const std::vector<Case> cases{
        {"", "notJSON"},
        {"not json", "notJSON"},
        {"[]", "notJSON"},
        {R"({"apps":[)" + app + "}]}", "notJSON"},
        {R"({"schema":"1","apps":[)" + app + "}]}", "notJSON"},
        {R"({"schema":2,"apps":[)" + app + "}]}", "schema 2"},
        {R"({"schema":1.0,"apps":[)" + app + "}]}", "valid"},
        {R"({"schema":1.5,"apps":[)" + app + "}]}", "notJSON"},
        {R"({"Schema":1,"apps":[)" + app + "}]}", "notJSON"},
        {R"({"schema":1,"apps":[]})", "count 0"},
        {R"({"schema":1,"apps":{}})", "notJSON"},
        {R"({"schema":1,"apps":null})", "notJSON"},
        {R"({"schema":1,"apps":[)" + app + R"(,"extra":[1,2]}],"more":true})", "valid"},
        {R"({"schema":1,"apps":[)" + app + R"(,"bundleId":null,"localized":null}]})", "valid"},
        {R"({"schema":1,"apps":[)" + app + R"(,"bundleId":5}]})", "notJSON"},
        {R"({"schema":1,"apps":[)" + app + R"(,"localized":[]}]})", "notJSON"},
        {R"({"schema":1,"apps":[)" + app + R"(,"localized":{"es":{"name":3}}}]})", "notJSON"},
        {R"({"schema":1,"apps":[)" + app + R"(,"localized":{"es":{"name":null,"x":1}}}]})", "valid"},
        {R"({"schema":1,"apps":[{"id":"a","name":"A","detail":"D","symbol":"doc","tint":"red"}]})", "notJSON"},
        {R"({"schema":1,"apps":[{"id":"a","name":null,"detail":"D","symbol":"doc","tint":"red","url":"x"}]})",
         "notJSON"},
        {R"({"schema":1,"apps":[)" + app + "}]} trailing", "notJSON"},
        {"{\"schema\":1,\"apps\":[{\"id\":\"a\",\"name\":\"\xff\"}]}", "notJSON"},
    };
    for (const auto& c : cases) {
        const auto decoded = MoreAppsValidator::decode(c.document, 60);
        EXPECT_EQ(describe(decoded), c.expected) << c.document;
    }

    // The byte limit comes first: 262,144 bytes are parsed, 262,145 refused.
    std::string padded = good;
    // The spaces go in before the last character, the closing brace, where JSON allows whitespace.
    // The document keeps its meaning while its size becomes exactly 262,144 bytes.
    padded.insert(padded.size() - 1, std::string(262144 - good.size(), ' '));
    ASSERT_EQ(padded.size(), 262144u);
    EXPECT_TRUE(MoreAppsValidator::decode(padded, 60));
    padded.insert(padded.size() - 1, " ");
    EXPECT_EQ(describe(MoreAppsValidator::decode(padded, 60)), "tooLarge");
    // This text is not JSON at all, yet the answer is tooLarge, which shows that the size is
    // checked before parsing.
    EXPECT_EQ(describe(MoreAppsValidator::decode(std::string(262145, 'x'), 60)), "tooLarge");
}

TEST(MoreAppsFeed, JsonRoundTripLeavesUnsetMembersOut) {
    auto e = entry("a");
    e.bundleId = "com.varnhollow.a";
    // Only the Spanish detail is set, so the encoder has an unset name to leave out inside the
    // language as well.
    e.localized = {{{"es", {std::nullopt, "Cuenta lo que importa."}}}};
    const auto feed = feedOf({e, entry("b")});
    const std::string json = toJson(feed);
    // A plain text search is enough because none of the texts in this feed contains "null".
    EXPECT_EQ(json.find("null"), std::string::npos);
    EXPECT_LT(json.find("\"schema\""), json.find("\"apps\""));
    // The match is on exact text, so it also relies on the encoder writing no spaces between the
    // members.
    EXPECT_NE(json.find(R"("es":{"detail":"Cuenta lo que importa."})"), std::string::npos);
    const auto back = MoreAppsValidator::decode(json, 60);
    ASSERT_TRUE(back) << describe(back);
    // Compares the whole feed, so unset members must come back unset and not as empty strings.
    EXPECT_EQ(*back, feed);
}

TEST(MoreAppsEntry, LanguageAndLinkKinds) {
    auto e = entry("a");
    // Each language sets one of the two texts, which shows that name and detail fall back
    // separately: for "es" the name is the default one while the detail is Spanish.
    e.localized = {{{"es", {std::nullopt, "Cuenta lo que importa."}}, {"fr", {"Carnet", std::nullopt}}}};
    EXPECT_EQ(e.nameFor("es"), "Tallybook");  // only the Spanish detail is set
    EXPECT_EQ(e.detailFor("es"), "Cuenta lo que importa.");
    EXPECT_EQ(e.nameFor("fr"), "Carnet");
    EXPECT_EQ(e.nameFor("es-MX"), "Tallybook");  // no fallback from a regional code
    // A language without an entry falls back to the default text instead of failing.
    EXPECT_EQ(e.detailFor("de"), "Counts what matters.");

    struct Case {
        std::string url;
        bool appStore, maker;
    };
    // Hosts are matched without regard to case, and www counts as the maker's site. The store is
    // neither of the two kinds, and a text without a host answers false to both questions instead
    // of raising an error.
    for (const Case& c : {Case{kMaker + "/x", false, true}, Case{"https://WWW.VarnHollow.com/x", false, true},
                          Case{kAppStore + "/apps/x", true, false},
                          Case{"https://FLATHUB.org/apps/x", true, false},
                          Case{"https://" + moreAppsHosts().store + "/l/x", false, false},
                          Case{"not a url", false, false}, Case{"https:nohost", false, false}}) {
        e.url = c.url;
        EXPECT_EQ(e.isAppStore(), c.appStore) << c.url;
        EXPECT_EQ(e.isMakerSiteLink(), c.maker) << c.url;
    }
}

TEST(MoreAppsEntry, CampaignQuery) {
    auto e = entry("a");
    // Only utm_source depends on the argument to link; the medium and the campaign are the same in
    // each result.
    const std::string campaign = "?utm_source=plenwick&utm_medium=mac-app&utm_campaign=more-apps";
    EXPECT_EQ(e.link("plenwick"), kMaker + "/mac/tallybook" + campaign);
    e.url = kMaker + "/mac/tallybook?ref=old#top";
    // An existing query is replaced, not extended: "ref=old" is gone. The fragment is kept and
    // stays behind the query, as URL syntax requires.
    EXPECT_EQ(e.link("plenwick"), kMaker + "/mac/tallybook" + campaign + "#top");
    e.url = kMaker + "/mac/tallybook";
    // A source that is empty, too long or has the wrong characters leaves the link as it is, so a
    // bad name costs the campaign data but not the link.
    for (const std::string& bad : std::vector<std::string>{"", "-plenwick", "Plenwick", std::string(61, 'p'), "plen wick"})
        EXPECT_EQ(e.link(bad), e.url) << bad;
    // 60 characters is the longest source accepted; the list above has 61 as the first length
    // refused.
    EXPECT_EQ(e.link(std::string(60, 'p')), kMaker + "/mac/tallybook?utm_source=" + std::string(60, 'p') +
                                                "&utm_medium=mac-app&utm_campaign=more-apps");
    // The campaign is added to links to the maker's site only, so app-store and store links come
    // back unchanged.
    e.url = kAppStore + "/apps/com.varnhollow.Tally";
    EXPECT_EQ(e.link("plenwick"), e.url);
    e.url = "https://shop." + moreAppsHosts().store + "/l/tally";
    EXPECT_EQ(e.link("plenwick"), e.url);
    e.url = "no url";
    // Text that is not a URL gives no link at all, unlike a bad source, which still gives the
    // plain one. Callers must therefore handle an empty optional.
    EXPECT_EQ(e.link("plenwick"), std::nullopt);
}

TEST(MoreAppsValidator, CharacterCounting) {
    EXPECT_EQ(characterCount(""), 0u);
    // Five code points make two characters: the letter with its accent is one, and the two emoji
    // joined by U+200D are the other.
    EXPECT_EQ(characterCount("e\u0301\U0001F469\u200D\U0001F4BB"), 2u);  // accent cluster, ZWJ emoji
    // The cut falls between characters, so the accent stays with its letter: two characters here
    // are three code points.
    EXPECT_EQ(firstCharacters("e\u0301xy", 2), "e\u0301x");
    // Asking for more characters than there are returns the whole text.
    EXPECT_EQ(firstCharacters("ab", 5), "ab");
}

}  // namespace
