/*
 * Checks that project text and the BundleProject model turn into each other without loss, that bad
 * input is refused with a message naming the place, and that saving refuses what reading would
 * refuse. Tests of reading mostly start from one sample text, change it as a parsed JSON tree or
 * as raw characters, and decode the result; tests of writing mostly start from a model built in
 * code. Raw edits serve for input that a JSON tree cannot hold, such as 1e999 or broken UTF-8. The
 * tests that touch the disk each clear and recreate a folder of their own under PLENWICK_TEST_TMP,
 * so they do not depend on an earlier run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>

#include <nlohmann/json.hpp>

#include "model/Labels.h"
#include "model/ProjectFile.h"

using namespace plenwick;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A project file as the Mac version writes it: sorted keys, " : ", two-space
// indentation, escaped slashes, upper-case identifiers, an empty array as
// "[", a blank line and "]", and no line break at the end.
const char* const macFile = R"({
  "cover" : {
    "date" : "1 March 2025",
    "details" : "Claim No. KB-2024-001234\nHearing 3\/4 March \u001f \"listed\"",
    "include" : true,
    "preparedBy" : "Smith & Co \\ Solicitors",
    "subtitle" : "Trial bundle – Ω",
    "title" : "Hearing Bundle"
  },
  "options" : {
    "blankPageText" : true,
    "doubleSided" : false,
    "includeIndex" : true,
    "indexStyle" : "table",
    "indexTitle" : "INDEX",
    "keepDocumentBookmarks" : true,
    "labels" : {
      "bold" : true,
      "digits" : 6,
      "fontSize" : 10.5,
      "format" : "number",
      "numberFrom" : "firstPage",
      "position" : "bottomCenter",
      "prefix" : "",
      "stampCover" : false,
      "start" : 1,
      "whiteBox" : true
    },
    "normalize" : true,
    "paper" : "a4",
    "roomForLabel" : true,
    "showDateColumn" : true,
    "showTabColumn" : true,
    "tabs" : {
      "inBookmarks" : true,
      "stampFirstPage" : false,
      "startAt" : 1,
      "style" : "numbers",
      "tabSheets" : false,
      "word" : "Tab"
    }
  },
  "preset" : "courtBundle",
  "sections" : [
    {
      "divider" : true,
      "documents" : [
        {
          "bookmark" : "Ym9vawD7\/78QIA==",
          "date" : "12\/01\/2024",
          "fileName" : "Witness statement.pdf",
          "id" : "6F1C0B4E-3A2D-4C1B-9E8F-0A1B2C3D4E5F",
          "kind" : "pdf",
          "modified" : 726312345.123456,
          "pageCount" : 12,
          "path" : "\/Users\/ann\/Documents\/Case\/Witness statement.pdf",
          "title" : "Witness statement of Ann Example"
        },
        {
          "date" : "",
          "fileName" : "photo.heic",
          "id" : "A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D",
          "kind" : "image",
          "modified" : 700000000,
          "pageCount" : 1,
          "title" : "Site photo"
        }
      ],
      "id" : "11111111-2222-4333-8444-555555555555",
      "title" : "PLEADINGS"
    },
    {
      "divider" : false,
      "documents" : [

      ],
      "id" : "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF",
      "title" : ""
    }
  ],
  "version" : 1
})";

// Goes through text because decode takes text. dump() writes slashes unescaped and throws on
// strings that are not UTF-8, so tests with broken bytes must hand their text to decode
// themselves.
ProjectFile::DecodeResult decodeJSON(const json& j) { return ProjectFile::decode(j.dump()); }

// Why reading or writing failed; empty when it did not.
template <class T>
std::string errorOf(const base::Result<T, std::string>& r) {
    // The error is asked for only after a failure, so this can be streamed into an assertion
    // message whatever the outcome was.
    return r ? std::string() : r.error();
}

// Parses afresh on each call, so a test may change its copy without touching another test's input.
json macJSON() { return json::parse(macFile); }

// No ids are set here, so the default ones have to differ: encode throws when two sections or two
// documents share an id. The first section is expected to exist already in a default project.
BundleProject fullProject() {
    BundleProject p;
    // The preset goes in first so that the values assigned below are the ones that remain,
    // whatever it fills in.
    p.apply(Preset::exhibitBinder);
    // Mixes characters that need a JSON escape (quote, backslash, control characters) with a
    // slash, DEL and UTF-8 sequences of two, three and four bytes.
    p.cover.subtitle = "a/b \"q\" \\ \t\r\n\b\f \x01 \x7f é 日本 😀";
    p.options.labels.fontSize = 10.5;
    p.options.labels.start = -3;
    p.options.labels.digits = 20;
    p.options.tabs.startAt = 4;
    BundleDocument d;
    d.title = "Lease";
    d.date = "2024";
    d.fileName = "lease.pdf";
    d.kind = SourceKind::image;
    d.pageCount = 3;
    d.path = "/home/ann/lease.pdf";
    // Seven bytes leave one over after two groups of three, so the Base64 text ends in two padding
    // signs. The text is AAEC//4+Pw==, which also holds both "+" and "/", and the slashes must be
    // escaped in the file.
    d.bookmark = std::vector<std::uint8_t>{0, 1, 2, 255, 254, 62, 63};
    d.modified = ReferenceDate{-1234.5};
    // Path, bookmark and modified stay unset, so this document shows how encode leaves out
    // optional keys. Its page count of 0 is still a value that reads back.
    BundleDocument plain;
    plain.title = "Plain";
    plain.fileName = "plain.pdf";
    plain.pageCount = 0;
    p.sections[0].documents = {d, plain};
    p.sections.push_back(BundleSection{});
    p.sections[1].divider = true;
    p.sections[1].title = "Second";
    return p;
}

}  // namespace

TEST(ProjectFile, ReadsTheMacFile) {
    const auto r = ProjectFile::decode(macFile);
    ASSERT_TRUE(r) << errorOf(r);
    const BundleProject& p = *r;
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.preset, Preset::courtBundle);
    EXPECT_EQ(p.cover.details, "Claim No. KB-2024-001234\nHearing 3/4 March \x1f \"listed\"");
    EXPECT_EQ(p.cover.preparedBy, "Smith & Co \\ Solicitors");
    EXPECT_EQ(p.cover.subtitle, "Trial bundle \u2013 \u03A9");
    EXPECT_EQ(p.options.labels.fontSize, 10.5);
    EXPECT_EQ(p.options.labels.format, LabelFormat::number);
    EXPECT_EQ(p.options.paper, Paper::a4);
    ASSERT_EQ(p.sections.size(), 2u);
    EXPECT_EQ(p.sections[0].id.toString(), "11111111-2222-4333-8444-555555555555");
    EXPECT_TRUE(p.sections[0].divider);
    ASSERT_EQ(p.sections[0].documents.size(), 2u);
    EXPECT_TRUE(p.sections[1].documents.empty());

    const BundleDocument& d = p.sections[0].documents[0];
    EXPECT_EQ(d.id.toString(), "6F1C0B4E-3A2D-4C1B-9E8F-0A1B2C3D4E5F");
    EXPECT_EQ(d.path, "/Users/ann/Documents/Case/Witness statement.pdf");
    EXPECT_EQ(d.date, "12/01/2024");
    // The file escapes the slash, so the Base64 text proper is Ym9vawD7/78QIA==. Its groups give
    // 98 111 111, then 107 0 251, then 255 191 16, and the padded last one gives just 32: ten
    // bytes.
    EXPECT_EQ(d.bookmark, (std::vector<std::uint8_t>{98, 111, 111, 107, 0, 251, 255, 191, 16, 32}));
    ASSERT_TRUE(d.modified);
    // Exact comparison is right here: the literal and the number in the file have the same digits,
    // so both must become the same double.
    EXPECT_EQ(d.modified->seconds, 726312345.123456);
    EXPECT_EQ(d.pageCount, 12);

    const BundleDocument& photo = p.sections[0].documents[1];
    EXPECT_EQ(photo.kind, SourceKind::image);
    // The second document has no path or bookmark key at all, which must read as none and not as
    // an empty value.
    EXPECT_FALSE(photo.path);
    EXPECT_FALSE(photo.bookmark);
    EXPECT_EQ(photo.modified, ReferenceDate{700000000});
}

TEST(ProjectFile, WritesTheMacFileBackByteForByte) {
    const auto r = ProjectFile::decode(macFile);
    ASSERT_TRUE(r) << errorOf(r);
    // This also pins the spelling of numbers: 700000000 must come back without a fraction and
    // 726312345.123456 with the same digits, even though both are held as floating-point seconds.
    EXPECT_EQ(ProjectFile::encode(*r), macFile);
}

TEST(ProjectFile, RoundTripKeepsEveryField) {
    const BundleProject p = fullProject();
    const std::string text = ProjectFile::encode(p);
    const auto r = ProjectFile::decode(text);
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_EQ(*r, p);
    // Encoding the decoded project again must give the same text, which would show a difference
    // that comparing the two models might let through.
    EXPECT_EQ(ProjectFile::encode(*r), text);

    // Every slash is escaped, identifiers are upper case, the whole-number
    // font size is written without a fraction.
    EXPECT_EQ(text.find("/"), text.find("\\/") + 1);
    EXPECT_NE(text.find("\"path\" : \"\\/home\\/ann\\/lease.pdf\""), std::string::npos);
    EXPECT_NE(text.find(p.sections[0].id.toString()), std::string::npos);
    BundleProject whole = p;
    whole.options.labels.fontSize = 10;
    // The comma in the searched text rules out a spelling such as 10.0.
    EXPECT_NE(ProjectFile::encode(whole).find("\"fontSize\" : 10,"), std::string::npos);
}

TEST(ProjectFile, OptionalKeysAreLeftOutOrReadAsNone) {
    BundleProject p = fullProject();
    p.preset.reset();
    const std::string text = ProjectFile::encode(p);
    const json j = json::parse(text);
    // This is the second document of fullProject, the one without the optional values. Since j is
    // const, operator[] may be used only for keys that exist, so the absent ones are asked for
    // with contains.
    const json& plain = j["sections"][0]["documents"][1];
    EXPECT_FALSE(plain.contains("bookmark"));
    EXPECT_FALSE(plain.contains("path"));
    EXPECT_FALSE(plain.contains("modified"));
    EXPECT_FALSE(j.contains("preset"));

    // Null optional values read as none.
    json nulls = macJSON();
    // Null means none only for optional keys. For a required key such as options.labels.start it
    // is an error, as the table of refusals further down shows.
    nulls["preset"] = nullptr;
    for (const char* key : {"bookmark", "path", "modified"}) nulls["sections"][0]["documents"][0][key] = nullptr;
    const auto r = decodeJSON(nulls);
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_FALSE(r->preset);
    const BundleDocument& d = r->sections[0].documents[0];
    EXPECT_FALSE(d.bookmark);
    EXPECT_FALSE(d.path);
    EXPECT_FALSE(d.modified);
}

TEST(ProjectFile, VersionIsKeptAndUnknownKeysIgnored) {
    json j = macJSON();
    // A version other than 1 neither stops the read nor is set back to 1, so it has to survive
    // into the encoded text below.
    j["version"] = 7;
    j["future"] = {{"anything", json::array({1, 2})}};
    j["cover"]["colour"] = "red";
    j["options"]["labels"]["font"] = "Helvetica";
    // Null under an unknown key must not trigger the "is null" refusal that required keys get.
    j["sections"][0]["documents"][0]["checksum"] = nullptr;
    j["sections"][1]["collapsed"] = true;
    const auto r = decodeJSON(j);
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_EQ(r->version, 7);
    // Apart from the version, the result must equal a plain read of the sample, which proves that
    // the added keys left no trace in the model.
    auto plain = ProjectFile::decode(macFile);
    plain->version = 7;
    EXPECT_EQ(*r, *plain);
    const std::string out = ProjectFile::encode(*r);
    // Keys are written in sorted order, so version comes last and is followed directly by the
    // closing brace. Unknown keys are dropped on saving, as the next two checks show.
    EXPECT_NE(out.find("\"version\" : 7\n}"), std::string::npos);
    EXPECT_EQ(out.find("future"), std::string::npos);
    EXPECT_EQ(out.find("collapsed"), std::string::npos);
}

TEST(ProjectFile, ReadsIdentifiersInEitherCaseAndWritesUpperCase) {
    json j = macJSON();
    // This is the id of the first document in lower case. It still reads as a section id, because
    // ids must differ among sections and among documents, but a section and a document may share
    // one.
    j["sections"][0]["id"] = "6f1c0b4e-3a2d-4c1b-9e8f-0a1b2c3d4e5f";
    const auto r = decodeJSON(j);
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_EQ(r->sections[0].id.toString(), "6F1C0B4E-3A2D-4C1B-9E8F-0A1B2C3D4E5F");
}

TEST(ProjectFile, AcceptsUnescapedSlashesAndWholeNumbersWrittenWithAFraction) {
    json j = macJSON();
    // Both values are doubles in the tree, so dump writes them as 12.0 and 100.0. They must read
    // as integers because their fraction is zero; 1.5 for the version is refused in the next test.
    j["sections"][0]["documents"][0]["pageCount"] = 12.0;
    j["options"]["labels"]["start"] = 1e2;
    const std::string text = j.dump(2);  // "/" unescaped
    // Guards the premise of the test: if dump escaped slashes, the read below would prove nothing
    // about unescaped ones.
    ASSERT_NE(text.find("/Users/ann"), std::string::npos);
    const auto r = ProjectFile::decode(text);
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_EQ(r->sections[0].documents[0].path, "/Users/ann/Documents/Case/Witness statement.pdf");
    EXPECT_EQ(r->sections[0].documents[0].pageCount, 12);
    EXPECT_EQ(r->options.labels.start, 100);
}

// Each refusal fails the whole read with a message that names the key.
TEST(ProjectFile, RefusesMalformedValuesNamingTheKey) {
    // A case either changes the value at the pointer or, when change is empty, removes the key.
    // The two differ in the message: a removed key "is missing", while a null value "is null".
    struct Case {
        const char* pointer;  // JSON pointer of the value to change
        std::function<void(json&)> change;
        const char* key;
        const char* says;
    };
    // The value is captured by copy, so each case owns its own. Note that set(nullptr) writes a
    // JSON null, whereas a bare nullptr in the table makes an empty function and so removes the
    // key.
    auto set = [](json v) { return [v](json& at) { at = v; }; };
    // Words are matched with their case, so "A4" and "Table" are refused although a4 and table are
    // valid. An id needs its hyphens, hexadecimal digits and no braces. Bookmarks must be Base64
    // with full padding, without line breaks and without the URL alphabet's "_".
    const Case cases[] = {
        {"/cover/title", nullptr, "cover.title", "is missing"},
        {"/version", nullptr, "version", "is missing"},
        {"/options/labels", nullptr, "options.labels", "is missing"},
        {"/sections/0/documents/0/kind", nullptr, "sections[0].documents[0].kind", "is missing"},
        {"/options/labels/start", set(nullptr), "options.labels.start", "is null"},
        {"/sections", set(nullptr), "sections", "is null"},
        {"/sections/0/documents/0/pageCount", set("12"), "sections[0].documents[0].pageCount", "must be an integer"},
        {"/version", set(1.5), "version", "must be an integer"},
        {"/cover/include", set(1), "cover.include", "must be true or false"},
        {"/cover/title", set(json::array()), "cover.title", "must be a string"},
        {"/sections/1/documents", set(json::object()), "sections[1].documents", "must be an array"},
        {"/sections/1", set("section"), "sections[1]", "must be an object"},
        {"/options", set(json::array()), "options", "must be an object"},
        {"/options/labels/fontSize", set("10"), "options.labels.fontSize", "must be a number"},
        {"/sections/0/documents/0/modified", set("2024-01-01"), "sections[0].documents[0].modified",
         "must be a number"},
        {"/sections/0/documents/0/path", set(42), "sections[0].documents[0].path", "must be a string"},
        {"/options/paper", set("A4"), "options.paper", "not one of letter, a4, legal"},
        {"/sections/0/documents/0/kind", set("PDF"), "sections[0].documents[0].kind", "not one of pdf, image"},
        {"/options/labels/format", set("pageof"), "options.labels.format", "not one of"},
        {"/options/labels/position", set("center"), "options.labels.position", "not one of"},
        {"/options/labels/numberFrom", set(""), "options.labels.numberFrom", "not one of"},
        {"/options/indexStyle", set("Table"), "options.indexStyle", "not one of"},
        {"/options/tabs/style", set("roman"), "options.tabs.style", "not one of"},
        {"/preset", set("court"), "preset", "not one of courtBundle"},
        {"/preset", set(3), "preset", "must be a string"},
        {"/sections/0/id", set("not-a-uuid"), "sections[0].id", "not an identifier"},
        {"/sections/0/documents/1/id", set("{A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D}"), "sections[0].documents[1].id",
         "not an identifier"},
        {"/sections/0/documents/1/id", set("A0B1C2D3E4F54A6B8C7D9E0F1A2B3C4D"), "sections[0].documents[1].id",
         "not an identifier"},
        {"/sections/0/documents/1/id", set("G0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D"), "sections[0].documents[1].id",
         "not an identifier"},
        {"/sections/0/documents/0/bookmark", set("Ym9vawD7/78QIA="), "sections[0].documents[0].bookmark", "Base64"},
        {"/sections/0/documents/0/bookmark", set("Ym9v\nawD7"), "sections[0].documents[0].bookmark", "Base64"},
        {"/sections/0/documents/0/bookmark", set("Ym9v_wD7"), "sections[0].documents[0].bookmark", "Base64"},
    };
    for (const auto& c : cases) {
        json j = macJSON();
        const json::json_pointer at(c.pointer);
        // To remove a key, the pointer is split into the object that holds it and the last name:
        // /cover/title erases title from cover, and for /version the parent is the root object.
        if (c.change)
            c.change(j[at]);
        else
            j[at.parent_pointer()].erase(at.back());
        const auto r = decodeJSON(j);
        EXPECT_FALSE(r) << c.pointer;
        // The key is searched for together with its quotes, so the whole path must match: a
        // message about sections[1].documents does not satisfy a case that expects sections[1].
        EXPECT_NE(errorOf(r).find("\"" + std::string(c.key) + "\""), std::string::npos) << c.pointer << ": " << errorOf(r);
        EXPECT_NE(errorOf(r).find(c.says), std::string::npos) << c.pointer << ": " << errorOf(r);
    }
}

TEST(ProjectFile, RefusesTextThatIsNoProject) {
    const char* cases[] = {
        "", "   ", "{", "[]", "null", "42", "\"project\"", "{\"version\": 1,}", "{} trailing",
        "\xEF\xBB\xBF",  // a byte-order mark alone
        "{\"cover\": \"\xFF\"}",  // not UTF-8
    };
    for (const char* text : cases) {
        const auto r = ProjectFile::decode(text);
        EXPECT_FALSE(r) << text;
        EXPECT_FALSE(errorOf(r).empty()) << text;
    }
    // Half of the sample still begins with the opening brace, so it also serves below as a damaged
    // file.
    std::string truncated = macFile;
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(ProjectFile::decode(truncated));

    // Text that starts as a project (an object) but is not JSON is a
    // damaged file (no version writes it); JSON that is no project, and text
    // that is no object at all, are not.
    for (const char* text : cases) {
        // From here to the end of the loop body the name json means this text, not the JSON type.
        const std::string_view json(text);
        // Looking at the first character is enough because the table has no text that is a valid
        // JSON object. For example, "{} trailing" begins as an object but is not JSON, so it
        // counts as damaged, while "[]" and "null" do not.
        const bool damaged = json.starts_with("{");
        EXPECT_EQ(ProjectFile::readText(text).error().damaged, damaged) << text;
        EXPECT_EQ(ProjectFile::readText(text).error().message, errorOf(ProjectFile::decode(text))) << text;
    }
    EXPECT_TRUE(ProjectFile::readText(truncated).error().damaged);
    // Nesting does not matter here: the text begins with a bracket, so it is no object and cannot
    // be a damaged project.
    EXPECT_FALSE(ProjectFile::readText(std::string(100, '[') + std::string(100, ']')).error().damaged);
}

// Numbers that size loops, allocations or arithmetic later on.
// A number out of range is said with the bound it crossed, in words.
TEST(ProjectFile, OutOfRangeNumbersSayTheBound) {
    struct Case {
        const char* pointer;
        // Held as JSON so that an integer and a double keep their kinds. 2000000 is a whole number
        // past its limit and gets a message with the bound, while 1e300 does not fit a 64-bit
        // integer at all and gets one without.
        json value;
        std::string error;
    } cases[] = {
        {"/sections/0/documents/0/pageCount", 2000000,
         "The key \"sections[0].documents[0].pageCount\" holds 2000000, which is more than 1000000, the largest it "
         "may hold."},
        {"/options/labels/start", -2000000000000000,
         "The key \"options.labels.start\" holds -2000000000000000, which is less than -1000000000000000, the "
         "smallest it may hold."},
        {"/sections/0/documents/0/pageCount", 1e300,
         "The key \"sections[0].documents[0].pageCount\" holds 1e+300, which is beyond the whole numbers a project "
         "may hold."},
    };
    for (const Case& c : cases) {
        json j = macJSON();
        j[json::json_pointer(c.pointer)] = c.value;
        // The full sentence is compared, so a change of wording in the decoder has to be made here
        // too.
        EXPECT_EQ(errorOf(decodeJSON(j)), c.error);
    }
}

TEST(ProjectFile, HostileNumbers) {
    // An integer must first fit 64 bits and then meet the limits of its own key. A page count of
    // -9223372036854775808 therefore reads, while -1e300 does not. Page counts have an upper limit
    // only, start numbers run from -1000000000000000 to 1000000000000000, and digits and version
    // take the whole 64-bit range. A font size must be above zero, which shuts out -0.0 as well.
    struct Case {
        const char* pointer;
        const char* raw;  // the number as written in the file
        bool reads;
        // Numbers too large for a double, such as 1e999, already fail as JSON, and that message
        // gives only the last key read, not the path. This is why those rows expect the bare
        // fontSize.
        const char* key;  // named in the message when refused
    } cases[] = {
        {"/sections/0/documents/0/pageCount", "-1", true, ""},  // left out by the planner
        {"/sections/0/documents/0/pageCount", "0", true, ""},
        {"/sections/0/documents/0/pageCount", "1000000", true, ""},
        {"/sections/0/documents/0/pageCount", "1000001", false, "pageCount"},
        {"/sections/0/documents/0/pageCount", "9223372036854775807", false, "pageCount"},
        {"/sections/0/documents/0/pageCount", "9223372036854775808", false, "pageCount"},
        {"/sections/0/documents/0/pageCount", "-9223372036854775808", true, ""},
        {"/sections/0/documents/0/pageCount", "-1e300", false, "pageCount"},
        {"/sections/0/documents/0/pageCount", "99999999999999999999999", false, "pageCount"},
        {"/sections/0/documents/0/pageCount", "1e300", false, "pageCount"},
        {"/sections/0/documents/0/pageCount", "1e999", false, "pageCount"},
        {"/sections/0/documents/0/pageCount", "12.5", false, "pageCount"},
        {"/options/labels/start", "9223372036854775807", false, "options.labels.start"},
        {"/options/labels/start", "-9223372036854775808", false, "options.labels.start"},
        {"/options/labels/start", "1000000000000000", true, ""},
        {"/options/labels/start", "-1000000000000000", true, ""},
        {"/options/labels/start", "1000000000000001", false, "options.labels.start"},
        {"/options/tabs/startAt", "-9223372036854775808", false, "options.tabs.startAt"},
        {"/options/tabs/startAt", "9223372036854775807", false, "options.tabs.startAt"},
        {"/options/tabs/startAt", "-3", true, ""},
        {"/options/labels/digits", "9223372036854775807", true, ""},
        {"/options/labels/digits", "-9223372036854775808", true, ""},
        {"/options/labels/digits", "9223372036854775808", false, "options.labels.digits"},
        {"/options/labels/fontSize", "0", false, "options.labels.fontSize"},
        {"/options/labels/fontSize", "-0.0", false, "options.labels.fontSize"},
        {"/options/labels/fontSize", "-12", false, "options.labels.fontSize"},
        {"/options/labels/fontSize", "1e999", false, "fontSize"},
        {"/options/labels/fontSize", "-1e999", false, "fontSize"},
        {"/options/labels/fontSize", "1e308", true, ""},
        {"/options/labels/fontSize", "5e-324", true, ""},
        {"/sections/0/documents/0/modified", "1e300", false, "sections[0].documents[0].modified"},
        {"/sections/0/documents/0/modified", "-1e12", false, "sections[0].documents[0].modified"},
        {"/sections/0/documents/0/modified", "-978307200", true, ""},
        {"/version", "9223372036854775807", true, ""},
        {"/version", "-9223372036854775808", true, ""},
        {"/version", "9223372036854775808", false, "version"},
    };
    for (const auto& c : cases) {
        json j = macJSON();
        // A marker string holds the place of the number, because a JSON tree would respell the raw
        // digits or could not hold them.
        j[json::json_pointer(c.pointer)] = "@@NUMBER@@";
        std::string text = j.dump(2);
        // The 12 characters replaced are the marker's ten and its two quotes. With the quotes
        // gone, the value is a number and not a string.
        text.replace(text.find("\"@@NUMBER@@\""), 12, c.raw);
        const auto r = ProjectFile::decode(text);
        EXPECT_EQ(bool(r), c.reads) << c.pointer << " = " << c.raw << ": " << errorOf(r);
        if (!c.reads) {
            EXPECT_NE(errorOf(r).find(c.key), std::string::npos) << c.pointer << ": " << errorOf(r);
        }
    }
}

TEST(ProjectFile, FontSizeIsClampedIntoAUsableRange) {
    // Sizes above zero are pulled to the nearest end of the range instead of being refused: 0.5
    // becomes 1, and 72 lies inside and stays. Zero and negative sizes are refused, as the table
    // above shows.
    struct Case {
        const char* raw;
        double size;
    } cases[] = {{"1e308", ProjectFile::maxFontSize}, {"5e-324", ProjectFile::minFontSize}, {"0.5", 1}, {"72", 72}};
    for (const auto& c : cases) {
        json j = macJSON();
        j["options"]["labels"]["fontSize"] = "@@";
        std::string text = j.dump();
        // Replaces four characters, the marker and its quotes, so the size stands in the text as a
        // bare number.
        text.replace(text.find("\"@@\""), 4, c.raw);
        const auto r = ProjectFile::decode(text);
        ASSERT_TRUE(r) << errorOf(r);
        EXPECT_EQ(r->options.labels.fontSize, c.size) << c.raw;
    }
}

TEST(ProjectFile, AbsurdValuesThatReadStaySafeDownstream) {
    json j = macJSON();
    j["options"]["labels"]["digits"] = std::numeric_limits<std::int64_t>::max();
    j["options"]["labels"]["start"] = ProjectFile::maxStartNumber;
    j["options"]["tabs"]["startAt"] = -ProjectFile::maxStartNumber;
    const auto r = decodeJSON(j);
    ASSERT_TRUE(r) << errorOf(r);
    const auto& o = r->options;
    EXPECT_EQ(o.labels.digits, std::numeric_limits<std::int64_t>::max());  // kept as read
    // The largest start plus the largest page total is 1000000000000000 + 5000000 =
    // 1000000005000000, still far inside 64 bits. The enormous digit count must not lead to a
    // label of that length: the result has no leading zeros at all.
    EXPECT_EQ(Labels::bates(o.labels.start + ProjectFile::maxTotalPages, "P", o.labels.digits), "P1000000005000000");
    // A number far below 1 has no letter of its own and must come out as the first one.
    EXPECT_EQ(Labels::tab(o.tabs.startAt, TabStyle::letters), "A");
    // Round trip keeps the values as they were.
    const auto again = ProjectFile::decode(ProjectFile::encode(*r));
    ASSERT_TRUE(again) << errorOf(again);
    EXPECT_EQ(*again, *r);
}

// A document with a count of 0 or less is left out of the bundle with a
// warning; it never costs the user the whole project.
TEST(ProjectFile, NegativePageCountLeavesThatDocumentOut) {
    // docs below refers into j, so changes made through it are part of what gets decoded.
    json j = macJSON();
    json& docs = j["sections"][0]["documents"];
    docs[0]["pageCount"] = -5;
    // A negative count makes no room for more pages in all.
    docs[1]["pageCount"] = ProjectFile::maxPageCount;
    json d = docs[1];
    // With docs[1] there are now five documents of 1000000 pages, exactly the 5000000 allowed in
    // all, so this must still read. Each copy gets a new last digit in its id, since a repeated id
    // would be refused for another reason.
    for (int i = 0; i < 4; ++i) {
        d["id"] = "6F1C0B4E-3A2D-4C1B-9E8F-0A1B2C3D4E6" + std::to_string(i);
        docs.push_back(d);
    }
    auto r = decodeJSON(j);
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_EQ(r->sections[0].documents[0].pageCount, -5);
    const auto again = ProjectFile::decode(ProjectFile::encode(*r));
    ASSERT_TRUE(again) << errorOf(again);
    EXPECT_EQ(*again, *r);
    // One more page brings the total to 5000001 and must be refused. If the -5 were subtracted,
    // the sum would be 4999996 and the file would read.
    d["id"] = "6F1C0B4E-3A2D-4C1B-9E8F-0A1B2C3D4E69";
    d["pageCount"] = 1;
    docs.push_back(d);
    r = decodeJSON(j);
    EXPECT_FALSE(r);
    EXPECT_NE(errorOf(r).find("pages in all"), std::string::npos) << errorOf(r);
}

// Documents and sections are told apart by their ids: a file where two
// share one is refused whole, and saving never writes one.
TEST(ProjectFile, RefusesTwoDocumentsOrTwoSectionsWithOneId) {
    json j = macJSON();
    // The copy goes into the other section, so this shows that document ids must be unique across
    // the whole project and not just within a section. The message names the later of the two.
    j["sections"][1]["documents"].push_back(j["sections"][0]["documents"][1]);
    const auto r = decodeJSON(j);
    ASSERT_FALSE(r);
    EXPECT_NE(errorOf(r).find("sections[1].documents[0].id"), std::string::npos) << errorOf(r);

    json twoSections = macJSON();
    twoSections["sections"][1]["id"] = twoSections["sections"][0]["id"];
    const auto sections = decodeJSON(twoSections);
    ASSERT_FALSE(sections);
    EXPECT_NE(errorOf(sections).find("\"sections[1].id\""), std::string::npos) << errorOf(sections);
    EXPECT_NE(errorOf(sections).find("another section"), std::string::npos) << errorOf(sections);

    // Saving refuses both too, so no such file is ever written.
    const auto ok = decodeJSON(macJSON());
    ASSERT_TRUE(ok) << errorOf(ok);
    BundleProject p = *ok;
    p.sections[1].documents.push_back(p.sections[0].documents[0]);
    // encode has no result type to carry an error, so it reports a shared id by throwing, unlike
    // decode.
    EXPECT_THROW(ProjectFile::encode(p), std::invalid_argument);
    BundleProject q = *ok;
    q.sections[1].id = q.sections[0].id;
    EXPECT_THROW(ProjectFile::encode(q), std::invalid_argument);
}

TEST(ProjectFile, RefusesTooManyPagesInAll) {
    json j = macJSON();
    json& docs = j["sections"][1]["documents"];
    json d = j["sections"][0]["documents"][1];
    d["pageCount"] = ProjectFile::maxPageCount;
    // The first section already holds 12 + 1 pages. Four more documents make 4000013, and the
    // fifth passes 5000000, so the message must name index 4, where the limit is crossed, and not
    // the first large one.
    for (int i = 0; i < 5; ++i) {  // 5,000,000 + 13 pages
        d["id"] = "6F1C0B4E-3A2D-4C1B-9E8F-0A1B2C3D4E6" + std::to_string(i);
        docs.push_back(d);
    }
    const auto r = decodeJSON(j);
    EXPECT_FALSE(r);
    EXPECT_NE(errorOf(r).find("sections[1].documents[4].pageCount"), std::string::npos) << errorOf(r);
}

TEST(ProjectFile, RefusesDeepNestingEvenUnderUnknownKeys) {
    // The nesting is deep enough to exhaust the stack of a reader that recurses without a limit.
    // It sits under a key the decoder would otherwise ignore, so the depth has to be checked
    // before unknown keys are dropped.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    std::string text = macFile;
    // Position 1 is just after the opening brace, so the new entry becomes the first key and its
    // trailing comma joins it to the rest.
    text.insert(1, "\"junk\" : " + deep + ",");
    const auto r = ProjectFile::decode(text);
    EXPECT_FALSE(r);
    EXPECT_NE(errorOf(r).find("deep"), std::string::npos) << errorOf(r);

    // Shallow unknown nesting is fine.
    std::string shallow = macFile;
    shallow.insert(1, "\"junk\" : [[[{\"a\" : [[1]]}]]],");
    EXPECT_TRUE(ProjectFile::decode(shallow));
}

TEST(ProjectFile, MalformedJSONSaysWhere) {
    std::string text = macFile;
    // The 16 characters are the whole of "pageCount" : 12 with its quotes, so the comma after it
    // stays.
    text.replace(text.find("\"pageCount\" : 12"), 16, "\"pageCount\" : 1e999");
    const auto r = ProjectFile::decode(text);
    EXPECT_FALSE(r);
    EXPECT_NE(errorOf(r).find("not valid JSON"), std::string::npos) << errorOf(r);
    EXPECT_NE(errorOf(r).find("pageCount"), std::string::npos) << errorOf(r);

    // The message says where and what, never the parser's own words or the
    // file's raw bytes.
    struct Case {
        std::string from, to, error;
    };
    const Case cases[] = {
        {"\"title\" : \"Hearing Bundle\"", "\"title\" : \"Hearing \xFF\xFE Bundle\"",
         "The file is not valid JSON: it holds bytes that are not UTF-8 text at line 8, column 24 (after the key "
         "\"title\")."},
        {"\"include\" : true", "\"include\" : tru e",
         "The file is not valid JSON: something is wrong at line 5, column 20 (after the key \"include\")."},
    };
    for (const Case& c : cases) {
        std::string bad = macFile;
        bad.replace(bad.find(c.from), c.from.size(), c.to);
        EXPECT_EQ(errorOf(ProjectFile::decode(bad)), c.error);
    }
    EXPECT_EQ(errorOf(ProjectFile::decode(std::string(macFile).substr(0, 40))),
              "The file is not valid JSON: it ends too soon at line 3, column 25 (after the key \"date\").");
}

TEST(ProjectFile, InvalidUTF8InTheModelIsWrittenAsReplacementCharacters) {
    BundleProject p;
    // decode refuses bytes that are not UTF-8, so writing these unchanged would make a file that
    // cannot be opened. Each of the two bad bytes becomes one U+FFFD, and the title changes
    // instead of the save failing.
    p.cover.title = "bad \xFF\xFE byte";
    const auto r = ProjectFile::decode(ProjectFile::encode(p));
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_EQ(r->cover.title, "bad \uFFFD\uFFFD byte");
}

TEST(ProjectFile, NumberFormat) {
    // The texts are the shortest digits that read back as the same double. Whole numbers are
    // written plainly up to 9007199254740992, which is 2 to the power of 53; the next double
    // already gets an exponent. At the small end 0.0001 stays plain and 0.00001 becomes 1e-05,
    // with at least two exponent digits.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {10, "10"},
        {10.5, "10.5"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {100, "100"},
        {-2.5, "-2.5"},
        {0, "0"},
        {-0.0, "-0"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {123456789.125, "123456789.125"},
        {726312345.123456, "726312345.123456"},
        {-978307200, "-978307200"},
        {9007199254740992.0, "9007199254740992"},
        {9007199254740994.0, "9.007199254740994e+15"},
        {1e16, "1e+16"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProjectFile::formatNumber(c.value), c.text) << c.text;
    // JSON has no spelling for NaN or infinity, so there is no text that could be returned.
    EXPECT_THROW(ProjectFile::formatNumber(std::nan("")), std::invalid_argument);
    EXPECT_THROW(ProjectFile::formatNumber(INFINITY), std::invalid_argument);
}

TEST(ProjectFile, Base64) {
    // The rows cover the three possible remainders of a length divided by three, and so no, one or
    // two padding signs. The bytes FB FF BF split into the six-bit values 62, 63, 62, 63, which
    // gives "+/+/", the two signs of the alphabet that are neither letters nor digits.
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
        {{0xFB, 0xFF, 0xBF}, "+/+/"},
        {{0, 0, 0, 0}, "AAAAAA=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProjectFile::base64Encode(c.bytes), c.text);
        EXPECT_EQ(ProjectFile::base64Decode(c.text), c.bytes) << c.text;
    }
    // Decoding is strict: the length must be a multiple of four, at most two padding signs may
    // stand at the very end, and white space and the URL alphabet's "-" and "_" are refused. Bad
    // text gives no value instead of the bytes read so far.
    for (const char* bad : {"Zg=", "Zg", "Z===", "=Zg=", "Zg==Zg==", "Zm9v\n", "Zm 9v", "Zm9v-_==", "Zg=a", "===="})
        EXPECT_EQ(ProjectFile::base64Decode(bad), std::nullopt) << bad;
}

// A save never makes a file that cannot be opened again.
TEST(ProjectFile, ValuesThatReadingRefusesAreNotWritten) {
    struct Case {
        std::function<void(BundleProject&)> change;
        const char* key;
    };
    const Case cases[] = {
        {[](BundleProject& p) { p.options.labels.fontSize = std::nan(""); }, "options.labels.fontSize"},
        {[](BundleProject& p) { p.options.labels.fontSize = INFINITY; }, "options.labels.fontSize"},
        {[](BundleProject& p) { p.options.labels.fontSize = 0; }, "options.labels.fontSize"},
        {[](BundleProject& p) { p.options.labels.start = INT64_MAX; }, "options.labels.start"},
        {[](BundleProject& p) { p.options.tabs.startAt = INT64_MIN; }, "options.tabs.startAt"},
        {[](BundleProject& p) { p.sections[0].documents[1].pageCount = 1000001; }, "sections[0].documents[1].pageCount"},
        {[](BundleProject& p) { p.sections[0].documents[0].modified = ReferenceDate{std::nan("")}; },
         "sections[0].documents[0].modified"},
        {[](BundleProject& p) { p.sections[0].documents[0].modified = ReferenceDate{1e300}; },
         "sections[0].documents[0].modified"},
    };
    const fs::path dir = fs::path(PLENWICK_TEST_TMP) / "projectfile-unwritable";
    // Leftovers of an earlier run must go, because the last check counts the entries of this
    // folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "p.plenwick";
    const BundleProject good = fullProject();
    // Writes a good file first, so that each refused save has something it could spoil.
    ASSERT_TRUE(ProjectFile::writeFile(file, good));
    for (const auto& c : cases) {
        BundleProject p = good;
        c.change(p);
        // writeFile turns the refusal into an error result, so a caller need not catch anything
        // for these values.
        const auto written = ProjectFile::writeFile(file, p);
        ASSERT_FALSE(written) << c.key;
        EXPECT_NE(written.error().find(std::string("\"") + c.key + "\""), std::string::npos) << written.error();
        const auto after = ProjectFile::readFile(file);  // the earlier file is whole
        ASSERT_TRUE(after) << errorOf(after);
        EXPECT_EQ(*after, good);
    }
    // Only the good file may be left: a refused save must not leave a temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(ProjectFile, WriteAndReadAFile) {
    const fs::path dir = fs::path(PLENWICK_TEST_TMP) / "projectfile-rw";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "Bundle.plenwick";
    const BundleProject p = fullProject();
    ASSERT_TRUE(ProjectFile::writeFile(file, p));
    const auto r = ProjectFile::readFile(file);
    ASSERT_TRUE(r) << errorOf(r);
    EXPECT_EQ(*r, p);
    // Binary mode keeps the bytes as they are on disk, so the comparison would notice translated
    // line breaks.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, ProjectFile::encode(p));

    const auto missing = ProjectFile::readFile(dir / "none.plenwick");
    EXPECT_FALSE(missing);
    EXPECT_NE(errorOf(missing).find("none.plenwick"), std::string::npos) << errorOf(missing);
    EXPECT_FALSE(ProjectFile::readFile(dir));  // a folder

    // A FIFO without a writer is refused at once instead of waiting for one.
    const fs::path fifo = dir / "fifo.plenwick";
    // mkfifo fails if the name exists already, which is another reason to start from an emptied
    // folder.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Runs on another thread so that the test can stop waiting if the read blocks.
    auto pending = std::async(std::launch::async, [&] { return ProjectFile::readFile(fifo); });
    // A future from std::async waits for its task when it is destroyed. Leaving the test while the
    // reader still hangs would therefore hang as well, so the FIFO is opened for writing and
    // closed first, which gives the reader its end of file.
    if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the stuck reader go, so the test fails instead of hanging.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        FAIL() << "reading a FIFO blocked";
    }
    const auto piped = pending.get();
    EXPECT_FALSE(piped);
    EXPECT_NE(errorOf(piped).find("not a regular file"), std::string::npos) << errorOf(piped);
    fs::remove(fifo);

    // A huge file is refused before it is read (a sparse file: no disk used).
    const fs::path huge = dir / "huge.plenwick";
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before it is resized. The new size is one byte over the limit, the smallest that must
    // be refused.
    std::ofstream(huge) << "{";
    fs::resize_file(huge, ProjectFile::maxFileBytes + 1);
    const auto big = ProjectFile::readFile(huge);
    EXPECT_FALSE(big);
    EXPECT_NE(errorOf(big).find("larger"), std::string::npos) << errorOf(big);
    fs::remove(huge);
}

TEST(ProjectFile, RefusesTooManySections) {
    std::string text = macFile;
    // One null here and maxSections more in the loop make one element too many. A null is no valid
    // section either, so the expected message also shows that the count is checked before any
    // element is read.
    std::string nulls = "[null";
    for (std::size_t i = 0; i < ProjectFile::maxSections; ++i) nulls += ",null";
    nulls += "]";
    const std::size_t at = text.find("\"sections\" : [");
    // The first line after "sections" with a bracket at two spaces closes that array, as the inner
    // ones are indented further. Adding 4 takes in the line break, the two spaces and the bracket
    // but leaves the comma before "version".
    const std::size_t end = text.find("\n  ],", at) + 4;
    text.replace(at, end - at, "\"sections\" : " + nulls);
    const auto r = ProjectFile::decode(text);
    EXPECT_FALSE(r);
    EXPECT_NE(errorOf(r).find("\"sections\" holds more than 100000 sections"), std::string::npos) << errorOf(r);
}
