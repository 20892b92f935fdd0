// The qpdf access layer: typed accessors, lists, identity, documents.
#include <gtest/gtest.h>

#include "platform/pdf/PdfAccess.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
using fixtures::PdfBuilder;
using fixtures::WriteOptions;

// The typed accessors answer with an empty optional instead of throwing or converting, so a caller
// can read a malformed file without checking types first. The one widening shown is number(),
// which also takes an integer: /Int 7 reads as 7.0, while integer() refuses /Real 2.5 rather than
// rounding it.
TEST(PdfAccess, WrongTypeCountsAsAbsent) {
    PdfBuilder b;
    auto target = b.add("<< /Type /OCG /Name (A) >>");
    // /Dict is an indirect reference and the other entries are direct values, so the first check
    // below also needs the reference to be resolved.
    auto d = b.object("<< /Dict " + PdfBuilder::ref(target) +
                      " /Name /Foo /Int 7 /Real 2.5 /Str (abc) /Bool true /Arr [1 /x 2.5 (s)] /Null null >>");
    EXPECT_TRUE(pdf::dictionary(d, "Dict"));
    EXPECT_FALSE(pdf::dictionary(d, "Name"));
    EXPECT_EQ(pdf::name(d, "Name"), "Foo");
    EXPECT_FALSE(pdf::name(d, "Str"));
    EXPECT_EQ(pdf::integer(d, "Int"), 7);
    EXPECT_FALSE(pdf::integer(d, "Real"));
    EXPECT_EQ(pdf::number(d, "Real"), 2.5);
    EXPECT_EQ(pdf::number(d, "Int"), 7.0);
    EXPECT_EQ(pdf::string(d, "Str"), "abc");
    EXPECT_EQ(pdf::boolean(d, "Bool"), true);
    EXPECT_FALSE(pdf::boolean(d, "Int"));
    // An entry whose value is null is the same as no entry in PDF, so has() must give one answer
    // for /Null and for a key that was never written.
    EXPECT_FALSE(pdf::has(d, "Null"));
    EXPECT_FALSE(pdf::has(d, "Missing"));
    // The name /x and the string (s) are skipped, and the numbers around them keep their order.
    EXPECT_EQ(pdf::numbers(*pdf::array(d, "Arr")), (std::vector<double>{1, 2.5}));
    // Accessors on things that are not dictionaries answer absent.
    EXPECT_FALSE(pdf::name(*pdf::entry(d, "Int"), "Type"));
    // elements() does not wrap a value that is no array into a list of one; the by-key readers in
    // the next test do.
    EXPECT_TRUE(pdf::elements(d).empty());
    EXPECT_EQ(pdf::name(*pdf::dictionary(d, "Dict"), "Type"), "OCG");
}

// Many PDF entries may hold either one value or an array of them. The list readers take both
// forms, and drop what has the wrong type without giving up the rest.
TEST(PdfAccess, OneOrArrayReadAsList) {
    PdfBuilder b;
    auto a = b.add("<< /N 1 >>");
    auto s = b.addStream("x", "<< /N 2 >>");
    auto d = b.object("<< /One " + PdfBuilder::ref(a) + " /Many [" + PdfBuilder::ref(a) + " 5 /x " +
                      PdfBuilder::ref(s) + "] /Num 3 /N1 /A /NN [/A 1 /B] >>");
    EXPECT_EQ(pdf::dictionaries(d, "One").size(), 1u);
    // Of the four elements, 5 and /x are dropped, so the stream, fourth in the file, becomes
    // many[1].
    auto many = pdf::dictionaries(d, "Many");
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(pdf::integer(many[1], "N"), 2);  // a stream gives its dictionary
    EXPECT_TRUE(pdf::dictionaries(d, "Num").empty());
    EXPECT_EQ(pdf::names(d, "N1"), (std::vector<std::string>{"A"}));
    EXPECT_EQ(pdf::names(d, "NN"), (std::vector<std::string>{"A", "B"}));
}

// Identity is that of the object, not of its text: two references to one object match, while a
// twin with equal contents does not. Code that remembers visited objects relies on this, or it
// would skip a second object that merely looks the same.
TEST(PdfAccess, IdentityNotContents) {
    PdfBuilder b;
    auto a = b.add("<< /N 1 >>");
    auto twin = b.add("<< /N 1 >>");
    auto d = b.object("<< /A " + PdfBuilder::ref(a) + " /B " + PdfBuilder::ref(a) + " /T " + PdfBuilder::ref(twin) +
                      " /D1 << /N 1 >> /D2 << /N 1 >> >>");
    EXPECT_TRUE(pdf::sameObject(*pdf::dictionary(d, "A"), *pdf::dictionary(d, "B")));
    EXPECT_FALSE(pdf::sameObject(*pdf::dictionary(d, "A"), *pdf::dictionary(d, "T")));
    // Direct dictionaries have no object number to compare, so they must still be told apart, and
    // the same one fetched twice must still match itself.
    EXPECT_FALSE(pdf::sameObject(*pdf::dictionary(d, "D1"), *pdf::dictionary(d, "D2")));
    EXPECT_TRUE(pdf::sameObject(*pdf::dictionary(d, "D1"), *pdf::dictionary(d, "D1")));
    pdf::ObjectSet set{pdf::identity(*pdf::dictionary(d, "A")), pdf::identity(*pdf::dictionary(d, "D1"))};
    EXPECT_TRUE(set.count(pdf::identity(*pdf::dictionary(d, "B"))));
    EXPECT_FALSE(set.count(pdf::identity(*pdf::dictionary(d, "D2"))));
}

TEST(PdfAccess, DocumentFromBuilder) {
    PdfBuilder b;
    b.addPage("0 0 m 1 1 l S");
    // The second page hangs from a nested node, so the count of 3 needs a walk through the page
    // tree and not just a look at the root's own children.
    auto node = b.addPagesNode("/Resources << >>");
    b.addPage("", "", "", node);
    b.addPage("", "<< >>");
    std::string bytes = b.write();
    auto doc = pdf::Document::open(bytes);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 3);
    EXPECT_FALSE(doc->isEncrypted());
    EXPECT_TRUE(doc->catalog());
    auto page = doc->page(0);
    ASSERT_TRUE(page);
    auto contents = pdf::stream(*page, "Contents");
    ASSERT_TRUE(contents);
    EXPECT_EQ(pdf::streamData(*contents), "0 0 m 1 1 l S");
    // The content is 13 bytes long. Beyond the limit the answer is nothing at all, not the first 4
    // bytes.
    EXPECT_EQ(pdf::streamData(*contents, 4), std::nullopt);
    // Page indexes start at 0, so 3 is one past the last page and gives no page rather than an
    // error.
    EXPECT_FALSE(doc->page(3));
}

TEST(PdfAccess, StreamDataDecodedOrAbsent) {
    PdfBuilder b;
    auto plain = b.addStream("q 1 0 0 1 0 0 cm Q");
    auto hex = b.addStream("", "<< >>");
    // The hex pairs spell "Hello" and > ends the data, so a decoded read can be told from a raw
    // one.
    hex.replaceStreamData("48656c6c6f>", QPDFObjectHandle::newName("/ASCIIHexDecode"), QPDFObjectHandle::newNull());
    auto badFlate = b.addStream("", "<< >>");
    badFlate.replaceStreamData("not zlib at all", QPDFObjectHandle::newName("/FlateDecode"),
                               QPDFObjectHandle::newNull());
    auto jpeg = b.addStream("", "<< >>");
    jpeg.replaceStreamData("\xff\xd8\xff", QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    // The streams belong to no page. The catalog entry makes them reachable, so that they are
    // written out and can be found again, in this order, after reopening.
    b.setCatalog("Test", "[" + PdfBuilder::ref(plain) + " " + PdfBuilder::ref(hex) + " " + PdfBuilder::ref(badFlate) +
                             " " + PdfBuilder::ref(jpeg) + "]");
    auto doc = pdf::Document::open(b.write(WriteOptions{std::nullopt, true}));
    ASSERT_TRUE(doc);
    auto streams = pdf::elements(*pdf::array(*doc->catalog(), "Test"));
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(pdf::streamData(streams[0]), "q 1 0 0 1 0 0 cm Q");
    EXPECT_EQ(pdf::streamData(streams[1]), "Hello");
    EXPECT_EQ(pdf::streamData(streams[2]), std::nullopt);
    EXPECT_EQ(pdf::streamData(streams[3]), std::nullopt);  // not decoded here: never handed out encoded
    // Taken as a dictionary, a stream keeps its entries but no longer leads to its data.
    EXPECT_EQ(pdf::streamData(*pdf::asDictionary(streams[0])), std::nullopt);

    // Measured, nothing held: a filter not decoded is unreadable only when
    // every filter must be; the bound is the decoded size.
    using D = pdf::StreamDecoding;
    // "Hello" decodes to 5 bytes: a bound of 5 is met and a bound of 4 is exceeded, so the limit
    // itself is still allowed. The encoded form is longer than either and does not count.
    EXPECT_EQ(pdf::measureStream(streams[1], 5, true, true), D::ok);
    EXPECT_EQ(pdf::measureStream(streams[1], 4, true, true), D::over);
    EXPECT_EQ(pdf::measureStream(streams[2], 100, false, false), D::unreadable);
    EXPECT_EQ(pdf::measureStream(streams[3], 100, true, true), D::unreadable);
    // Only the last argument differs from the call above. Without it, a filter that is not decoded
    // here is no failure.
    EXPECT_EQ(pdf::measureStream(streams[3], 100, true, false), D::ok);
}

TEST(PdfAccess, ResourcesAndInheritance) {
    PdfBuilder b;
    auto root = b.add("<< /Rotate 90 /Flag /Yes >>");
    // This /Rotate is a name, so the integer test turns it down and the walk goes on to the root's
    // 90. Stopping at the first entry of that key, whatever its type, would lose the value.
    auto mid = b.add("<< /Parent " + PdfBuilder::ref(root) + " /Rotate /NinetyDegrees >>");
    auto leaf = b.object("<< /Parent " + PdfBuilder::ref(mid) + " /Resources << /XObject << /Im1 << /N 1 >> >> >> >>");
    auto isInt = [](const pdf::Object& o) { return pdf::asInteger(o).has_value(); };
    // The first dictionary with an entry of the wanted type wins.
    EXPECT_EQ(pdf::asInteger(*pdf::inherited(leaf, "Rotate", isInt)), 90);
    EXPECT_FALSE(pdf::inherited(leaf, "Rotate", isInt, 2));  // the leaf and one ancestor only
    EXPECT_FALSE(pdf::inherited(leaf, "Missing", isInt));
    // A /Parent loop ends the walk.
    root.replaceKey("/Parent", mid);
    EXPECT_FALSE(pdf::inherited(leaf, "Missing", isInt));
    auto res = *pdf::dictionary(leaf, "Resources");
    // Both the category and the name have to match: /Im1 exists, yet asking for it under /Font
    // finds nothing.
    EXPECT_EQ(pdf::integer(*pdf::resource(res, "XObject", "Im1"), "N"), 1);
    EXPECT_FALSE(pdf::resource(res, "XObject", "Im2"));
    EXPECT_FALSE(pdf::resource(res, "Font", "Im1"));
}
