// Reading sources, adding documents and folders, re-reading them and
// Locate…, with real files in a scratch folder and the real source backend.
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/Version.h"

#include "DocumentHarness.h"
#include "app/model/Bookmark.h"
#include "app/model/FolderOrder.h"
#include "model/ProjectFile.h"
#include "support/RawPdf.h"
#include "samples/SampleBundles.h"
#include "tests/image/TiffFixtures.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;
using test::DocHarness;

const QString lockedReason =
    QStringLiteral(" (password-protected: open it in your PDF viewer and export an unlocked copy)");
const QString wordReason = QStringLiteral(" (Plenwick ") + QString::fromLatin1(base::version) +
                           QStringLiteral(" takes PDFs and images; export Word files to PDF first)");

const QString neitherReason = QStringLiteral(" (neither a PDF nor an image)");

// A zip of stored entries, as a .docx (or any zip) is laid out: local
// headers, the central directory, its end record.
QByteArray zipOf(const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    const auto le = [](QByteArray& out, quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    QByteArray out, directory;
    for (const auto& [name, content] : entries) {
        const auto offset = static_cast<quint32>(out.size());
        out += QByteArray("PK\x03\x04", 4);
        le(out, 20, 2), le(out, 0, 2), le(out, 0, 2), le(out, 0, 4), le(out, 0, 4);  // version, flags, stored, time, crc
        le(out, static_cast<quint32>(content.size()), 4), le(out, static_cast<quint32>(content.size()), 4);
        le(out, static_cast<quint32>(name.size()), 2), le(out, 0, 2);
        out += name + content;
        directory += QByteArray("PK\x01\x02", 4);
        le(directory, 20, 2), le(directory, 20, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 4);
        le(directory, 0, 4), le(directory, static_cast<quint32>(content.size()), 4);
        le(directory, static_cast<quint32>(content.size()), 4), le(directory, static_cast<quint32>(name.size()), 2);
        le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 4);
        le(directory, offset, 4);
        directory += name;
    }
    const auto at = static_cast<quint32>(out.size());
    out += directory + QByteArray("PK\x05\x06", 4);
    le(out, 0, 4), le(out, static_cast<quint32>(entries.size()), 2), le(out, static_cast<quint32>(entries.size()), 2);
    le(out, static_cast<quint32>(directory.size()), 4), le(out, at, 4), le(out, 0, 2);
    return out;
}

// A .docx as Word writes it: [Content_Types].xml first, naming WordprocessingML.
QByteArray docx() {
    return zipOf({{"[Content_Types].xml",
                   "<Types><Override PartName=\"/word/document.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
                  {"word/document.xml", "<w:document/>"}});
}

QString refusalOf(const base::Result<AppModel::ReadSuccess, AppModel::ReadRefusal>& r) {
    return r ? QStringLiteral("<accepted>") : r.error().text;
}

// ---- Reading one source file ------------------------------------------------------

TEST(ReadSource, RefusesWithTheTextForEachCase) {
    DocHarness h;
    const QString plain = h.writePdf(QStringLiteral("plain.pdf"));
    DocHarness::encrypt(plain, h.path(QStringLiteral("locked.pdf")), QStringLiteral("user"), QStringLiteral("owner"));
    DocHarness::encrypt(plain, h.path(QStringLiteral("nocopy.pdf")), QString(), QStringLiteral("owner"),
                        {QStringLiteral("--extract=n")});
    DocHarness::encrypt(plain, h.path(QStringLiteral("noprint.pdf")), QString(), QStringLiteral("owner"),
                        {QStringLiteral("--print=none")});
    h.writeBytes(QStringLiteral("junk.pdf"), "this is not a PDF at all");
    h.writeBytes(QStringLiteral("junk.png"), "not a picture");
    QDir().mkpath(h.path(QStringLiteral("folder.pdf")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(h.path(QStringLiteral("pipe.pdf"))).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(h.path(QStringLiteral("pipe.jpg"))).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(h.path(QStringLiteral("pipe"))).constData(), 0600), 0);
    h.writeBytes(QStringLiteral("empty.pdf"), "");
    h.writeBytes(QStringLiteral("empty"), "");
    ASSERT_EQ(::symlink("loop.pdf", QFile::encodeName(h.path(QStringLiteral("loop.pdf"))).constData()), 0);
    ASSERT_EQ(::symlink("plain.pdf", QFile::encodeName(h.path(QStringLiteral("c0.pdf"))).constData()), 0);
    for (int i = 1; i <= 45; ++i)
        ASSERT_EQ(::symlink(QFile::encodeName(QStringLiteral("c%1.pdf").arg(i - 1)).constData(),
                            QFile::encodeName(h.path(QStringLiteral("c%1.pdf").arg(i))).constData()),
                  0);
    h.writeBytes(QStringLiteral("tiles.tif"), QByteArray::fromStdString(tifftest::tiledCmyk16Tiff()));
    const QByteArray word("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + QByteArray(504, '\0'));  // a .doc's start
    h.writeBytes(QStringLiteral("Brief.doc"), word);
    h.writeBytes(QStringLiteral("Brief"), word);
    h.writeBytes(QStringLiteral("Letter.docx"), docx());
    // Word's own part listed only in the directory at the zip's end.
    h.writeBytes(QStringLiteral("Letter"),
                 zipOf({{"docProps/app.xml", QByteArray(3000, 'x')}, {"word/document.xml", "<w:document/>"}}));
    h.writeBytes(QStringLiteral("Memo.rtf"), "{\\rtf1\\ansi Hello}");
    h.writeBytes(QStringLiteral("photos.zip"), zipOf({{"a.txt", "hello"}, {"b/word.xml", "<w/>"}}));
    h.writeBytes(QStringLiteral("readme.txt"), "Read me first.\n");
    h.writeBytes(QStringLiteral("noise"), QByteArray::fromHex("8f3a00c1ff7e5512ab9090ee0102"));
    // A zip whose end record sends the look far beyond the file.
    QByteArray trick = zipOf({{"a.txt", "hello"}});
    trick.replace(trick.size() - 6, 4, QByteArray("\xF0\xFF\xFF\xFF", 4));
    h.writeBytes(QStringLiteral("trick.zip"), trick);

    const struct {
        const char* name;
        QString expected;
    } cases[] = {
        {"gone.pdf", QStringLiteral("gone.pdf (not a readable PDF)")},
        {"gone.jpg", QStringLiteral("gone.jpg (not a readable image)")},
        {"gone.HEIC", QStringLiteral("gone.HEIC (not a readable image)")},
        {"locked.pdf", QStringLiteral("locked.pdf") + lockedReason},
        {"nocopy.pdf", QStringLiteral("nocopy.pdf (protected by its owner against copying)")},
        {"noprint.pdf", QStringLiteral("noprint.pdf (protected by its owner against printing)")},
        {"junk.pdf", QStringLiteral("junk.pdf (not a readable PDF)")},
        {"junk.png", QStringLiteral("junk.png (not a readable image)")},
        // The loader's own reasons reach the user as it words them.
        {"folder.pdf", QStringLiteral("folder.pdf (not a regular file)")},
        {"pipe.pdf", QStringLiteral("pipe.pdf (not a regular file)")},  // never blocks
        {"pipe.jpg", QStringLiteral("pipe.jpg (not a regular file)")},
        {"pipe", QStringLiteral("pipe (not a regular file)")},
        // What is true of a file of no bytes, of links, of a layout.
        {"empty.pdf", QStringLiteral("empty.pdf (an empty file)")},
        {"empty", QStringLiteral("empty (an empty file)")},
        {"loop.pdf", QStringLiteral("loop.pdf (a symbolic link that leads back to itself)")},
        {"c45.pdf", QStringLiteral("c45.pdf (a chain of more than 40 symbolic links)")},
        {"tiles.tif",
         QStringLiteral("tiles.tif (a TIFF laid out in a way that isn’t supported: save a copy as PNG or JPEG)")},
        // By its content when its name says nothing: a word processor's
        // file is to be exported first, under any name; other bytes are
        // neither a PDF nor an image.
        {"Brief.doc", QStringLiteral("Brief.doc") + wordReason},
        {"Brief", QStringLiteral("Brief") + wordReason},
        {"Letter.docx", QStringLiteral("Letter.docx") + wordReason},
        {"Letter", QStringLiteral("Letter") + wordReason},
        {"Memo.rtf", QStringLiteral("Memo.rtf") + wordReason},
        {"photos.zip", QStringLiteral("photos.zip") + neitherReason},
        {"readme.txt", QStringLiteral("readme.txt") + neitherReason},
        {"noise", QStringLiteral("noise") + neitherReason},
        {"trick.zip", QStringLiteral("trick.zip") + neitherReason},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf(h.m().readSource(h.path(QString::fromUtf8(c.name)), Paper::letter)), c.expected)
            << c.name;
    EXPECT_EQ(refusalOf(h.m().readSource(QStringLiteral("/dev/zero"), Paper::letter)),
              QStringLiteral("zero (not a regular file)"));
}

// A PDF its owner restricts is refused naming only what it forbids, as
// qpdf's permission switches set /P (the sentence once named all four
// whatever the file forbade).
TEST(ReadSource, ARestrictedPdfNamesOnlyWhatItsOwnerForbids) {
    DocHarness h;
    const QString plain = h.writePdf(QStringLiteral("plain.pdf"));
    const struct {
        QStringList switches;
        const char* forbids;  // nullptr: accepted
    } cases[] = {
        {{"--print=none"}, "printing"},                // /P -2056
        {{"--print=low"}, "high-quality printing"},     // /P -2052
        {{"--extract=n"}, "copying"},                  // /P -20
        {{"--modify=annotate"}, "changes"},            // /P -12
        {{"--annotate=n"}, "comments"},                // /P -36
        {{"--modify=none"}, "changes and comments"},   // /P -1324
        {{"--print=none", "--extract=n"}, "printing and copying"},
        {{"--print=none", "--modify=none", "--extract=n"}, "printing, changes, copying and comments"},
        // Assembly and form entry alone are not taken away while changes
        // and comments are allowed.
        {{"--assemble=n"}, nullptr},
        {{"--form=n"}, nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("owner%1.pdf").arg(++n);
        DocHarness::encrypt(plain, h.path(name), QString(), QStringLiteral("owner"), c.switches);
        const auto read = h.m().readSource(h.path(name), Paper::letter);
        const QString expected = c.forbids ? name + QStringLiteral(" (protected by its owner against ") +
                                                 QString::fromUtf8(c.forbids) + QLatin1Char(')')
                                           : QStringLiteral("<accepted>");
        EXPECT_EQ(refusalOf(read), expected) << c.switches.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(ReadSource, AcceptsPdfsAndMakesImagesOnePageAtThePaperGiven) {
    DocHarness h;
    const QString plain = h.writePdf(QStringLiteral("plain.pdf"), 3);
    // Encrypted with the empty user password and no restrictions: accepted.
    DocHarness::encrypt(plain, h.path(QStringLiteral("open.pdf")), QString(), QStringLiteral("owner"));
    // A PDF whose name has no extension, or another one, is a PDF by its content.
    QFile::copy(plain, h.path(QStringLiteral("Statement")));
    QFile::copy(plain, h.path(QStringLiteral("Statement.bin")));
    for (const char* name : {"plain.pdf", "open.pdf", "Statement", "Statement.bin"}) {
        auto r = h.m().readSource(h.path(QString::fromUtf8(name)), Paper::letter);
        ASSERT_TRUE(r.has_value()) << name << refusalOf(r).toStdString();
        const auto& ok = *r;
        EXPECT_EQ(ok.kind, SourceKind::pdf);
        EXPECT_EQ(ok.pageCount, 3);
        QFile f(h.path(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(*ok.bytes, f.readAll().toStdString()) << "a PDF is kept as read";
    }
    const QString photo = h.writePng(QStringLiteral("photo.png"));
    QFile::copy(photo, h.path(QStringLiteral("photo")));  // an image by its content
    for (const QString& file : {photo, h.path(QStringLiteral("photo"))}) {
        for (auto [paper, size] : {std::pair{Paper::letter, QStringLiteral("612 x 792")},
                                   std::pair{Paper::a4, QStringLiteral("595.28 x 841.89")}}) {
            auto r = h.m().readSource(file, paper);
            ASSERT_TRUE(r.has_value()) << refusalOf(r).toStdString();
            const auto& ok = *r;
            EXPECT_EQ(ok.kind, SourceKind::image);
            EXPECT_EQ(ok.pageCount, 1);
            EXPECT_EQ(DocHarness::pageSize(*ok.bytes), size);
        }
    }
}

// ---- Name order ---------------------------------------------------------------------------

TEST(FolderOrder, DigitsByValueCaseIgnoredStable) {
    QStringList paths{"/x/b10.pdf", "/y/b2.pdf", "/x/A1.pdf", "/x/a.pdf", "/y/A.pdf", "/x/B2.pdf", "/x/Ä.pdf"};
    sortByName(paths);
    EXPECT_EQ(paths, (QStringList{"/x/a.pdf", "/y/A.pdf", "/x/Ä.pdf", "/x/A1.pdf", "/y/b2.pdf", "/x/B2.pdf",
                                  "/x/b10.pdf"}));
}

// ---- Adding documents ----------------------------------------------------------------------

TEST(AddDocuments, FolderOneLevelInNameOrderSkippingHiddenAndOtherFiles) {
    DocHarness h;
    const QString folder = h.path(QStringLiteral("case"));
    h.writePdf(QStringLiteral("case/b10.pdf"), 1);
    h.writePdf(QStringLiteral("case/b2.pdf"), 2);
    h.writePdf(QStringLiteral("case/A1.PDF"), 3);
    h.writePdf(QStringLiteral("case/.hidden.pdf"));
    h.writeBytes(QStringLiteral("case/notes.docx"), docx());
    h.writeBytes(QStringLiteral("case/readme.txt"), "Read me first.\n");
    h.writeBytes(QStringLiteral("case/empty"), "");
    // Saved without an extension: a PDF and a photo by their content.
    h.writePdf(QStringLiteral("case/Scan"), 4);
    h.writePng(QStringLiteral("case/c-photo"));
    h.writePdf(QStringLiteral("case/sub/inner.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(h.path(QStringLiteral("case/pipe.pdf"))).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(h.path(QStringLiteral("case/zero.pdf"))).constData()), 0);
    h.m().select(h.m().project().sections[0].id);

    h.m().addDocuments({folder});
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_EQ(h.titles_(), (std::vector<std::string>{"A1", "b2", "b10", "c-photo", "Scan"}));
    EXPECT_FALSE(h.m().error()) << h.m().error()->toStdString();  // the others dropped silently
    EXPECT_EQ(h.ui->announced, QStringList{"Added 5 documents"});
    EXPECT_EQ(h.docs()[3].kind, SourceKind::image);
    EXPECT_EQ(h.docs()[4].pageCount, 4);
    EXPECT_TRUE(h.m().edited());
    EXPECT_EQ(h.m().selection(), h.m().project().sections[0].id) << "adding leaves the selection";

    const auto d = h.docs()[0];
    EXPECT_EQ(d.fileName, "A1.PDF");
    EXPECT_EQ(d.date, "");
    EXPECT_EQ(d.kind, SourceKind::pdf);
    EXPECT_EQ(d.pageCount, 3);
    EXPECT_EQ(d.path, h.path(QStringLiteral("case/A1.PDF")).toStdString());
    ASSERT_TRUE(d.bookmark);
    EXPECT_TRUE(isOurBookmark(*d.bookmark));
    ASSERT_TRUE(d.modified);
    EXPECT_EQ(d.modified, modificationDate(h.path(QStringLiteral("case/A1.PDF"))));
    ASSERT_TRUE(h.m().sources().count(d.id));
    EXPECT_EQ(h.m().sources().at(d.id)->size(), static_cast<std::size_t>(QFileInfo(h.path("case/A1.PDF")).size()));
}

// A scan of three pages in one TIFF is a document of three pages, made at the
// project's paper.
TEST(AddDocuments, AMultiPageScanHasAPageForEachFrame) {
    DocHarness h;
    std::vector<tifftest::Frame> frames(3);
    for (auto& f : frames) f.width = f.height = 8;
    const std::string tiff = tifftest::multiFrameTiff(frames);
    const QString scan =
        h.writeBytes(QStringLiteral("scan.tif"), QByteArray(tiff.data(), static_cast<qsizetype>(tiff.size())));
    h.m().addDocuments({scan});
    EXPECT_TRUE(h.m().waitForReading(20000));
    ASSERT_EQ(h.docs().size(), 1u);
    EXPECT_EQ(h.docs()[0].kind, SourceKind::image);
    EXPECT_EQ(h.docs()[0].pageCount, 3);
    EXPECT_FALSE(h.m().error());
}

TEST(AddDocuments, GivenFilesKeepTheirOrderAndRefusalsMakeOneError) {
    DocHarness h;
    const QString z = h.writePdf(QStringLiteral("z.pdf"), 1);
    const QString hidden = h.writePdf(QStringLiteral(".hidden.pdf"), 1);
    const QString word = h.writeBytes(QStringLiteral("brief.docx"), docx());
    const QString photo = h.writePng(QStringLiteral("photo.jpg.png"));
    const QString plain = h.writePdf(QStringLiteral("plain.pdf"));
    DocHarness::encrypt(plain, h.path(QStringLiteral("locked.pdf")), QStringLiteral("u"), QStringLiteral("o"));
    const QString statement = h.writePdf(QStringLiteral("Statement"), 1);  // a PDF by its content

    h.m().addDocuments(
        {z, word, statement, hidden, h.path(QStringLiteral("gone.pdf")), photo, h.path(QStringLiteral("locked.pdf"))});
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_EQ(h.titles_(), (std::vector<std::string>{"z", "Statement", ".hidden", "photo.jpg"}));
    EXPECT_EQ(h.docs()[1].kind, SourceKind::pdf);
    EXPECT_EQ(h.docs()[1].fileName, "Statement");
    const auto image = h.docs()[3];
    EXPECT_EQ(image.kind, SourceKind::image);
    EXPECT_EQ(image.pageCount, 1);
    EXPECT_EQ(image.fileName, "photo.jpg.png");
    ASSERT_TRUE(h.m().error());
    EXPECT_EQ(*h.m().error(), QStringLiteral("Couldn’t add brief.docx") + wordReason +
                                  QStringLiteral("; gone.pdf (not a readable PDF); locked.pdf") + lockedReason +
                                  QStringLiteral("."));
    EXPECT_EQ(h.ui->announced, QStringList{"Added 4 documents"});

    // One document: no "s". The same file twice is two documents.
    h.m().addDocuments({z});
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_EQ(h.ui->announced.last(), QStringLiteral("Added 1 document"));
    EXPECT_EQ(h.docs().size(), 5u);
    EXPECT_NE(h.docs()[0].id, h.docs()[4].id);
}

// Reading the files added is shown as work going on, a step for each file
// read or refused, and ends before the documents are stored and announced.
TEST(AddDocuments, ReadingIsShownAsWorkWithItsProgress) {
    DocHarness h;
    const QString a = h.writePdf(QStringLiteral("a.pdf"), 1);
    const QString word = h.writeBytes(QStringLiteral("brief.docx"), "PK");
    const QString b = h.writePdf(QStringLiteral("b.pdf"), 2);
    const QString folder = h.path(QStringLiteral("scans"));
    h.writePng(QStringLiteral("scans/1.png"));
    h.writePng(QStringLiteral("scans/2.png"));
    h.m().addDocuments({a, word, folder, b});
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_EQ(h.ui->work,
              (QStringList{"begin Adding 5 documents\u2026 (5)", "1", "2", "3", "4", "5", "end"}));
    EXPECT_EQ(h.docs().size(), 4u);
    EXPECT_EQ(h.ui->announced, QStringList{"Added 4 documents"});

    // Nothing to read (a folder without documents): no work shown.
    h.ui->work.clear();
    QDir().mkpath(h.path(QStringLiteral("empty")));
    h.m().addDocuments({h.path(QStringLiteral("empty"))});
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_TRUE(h.ui->work.isEmpty()) << h.ui->work.join(QLatin1Char('|')).toStdString();

    // Opening a project (from Open Recent, say) reads its documents on
    // several threads: shown too, the steps told in order, the last all.
    h.ui->saveAnswers.push_back(h.path(QStringLiteral("case.plenwick")));
    ASSERT_TRUE(h.m().saveProject());
    h.ui->work.clear();
    h.m().openProject(h.path(QStringLiteral("case.plenwick")));
    EXPECT_TRUE(h.m().waitForReading(20000));
    ASSERT_GE(h.ui->work.size(), 3) << h.ui->work.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(h.ui->work.front(), QStringLiteral("begin Reading 4 documents\u2026 (4)"));
    EXPECT_EQ(h.ui->work.last(), QStringLiteral("end"));
    int last = 0;
    for (qsizetype i = 1; i + 1 < h.ui->work.size(); ++i) {
        const int done = h.ui->work[i].toInt();
        EXPECT_GE(done, last);
        last = done;
    }
    EXPECT_EQ(last, 4);
    // Refreshing with nothing changed reads nothing: no work shown.
    h.ui->work.clear();
    h.m().refreshDocuments();
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_TRUE(h.ui->work.isEmpty()) << h.ui->work.join(QLatin1Char('|')).toStdString();
}

TEST(AddDocuments, AllRefusedChangesNothingButTheError) {
    DocHarness h;
    const auto before = h.m().project();
    const auto generation = h.m().generation();
    h.m().addDocuments({h.writeBytes(QStringLiteral("a.docx"), docx())});
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_EQ(h.m().project(), before);
    EXPECT_EQ(h.m().generation(), generation);
    EXPECT_FALSE(h.m().edited());
    EXPECT_TRUE(h.ui->announced.isEmpty());
    EXPECT_EQ(*h.m().error(), QStringLiteral("Couldn’t add a.docx") + wordReason + QStringLiteral("."));
    EXPECT_EQ(h.m().errorTitle(), QStringLiteral("Couldn’t Add Documents"));
}

TEST(AddDocuments, TheReceivingSection) {
    DocHarness h;
    const QString a = h.writePdf(QStringLiteral("a.pdf"), 1);
    AppModel& m = h.m();
    m.addSection();
    m.addSection();  // three sections; the last is selected
    const auto ids = [&] {
        std::vector<Uuid> out;
        for (const auto& s : m.project().sections) out.push_back(s.id);
        return out;
    }();
    auto countIn = [&](std::size_t s) { return m.project().sections[s].documents.size(); };

    m.addDocuments({a}, 0);  // a drop on the first section's row
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_EQ(countIn(0), 1u);
    m.addDocuments({a}, 99);  // past the last: the last
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_EQ(countIn(2), 1u);
    m.setSelection(m.project().sections[0].documents[0].id);  // a document in the first section
    m.addDocuments({a});
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_EQ(countIn(0), 2u);
    m.setSelection(ids[1]);
    m.addDocuments({a});
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_EQ(countIn(1), 1u);
    m.setSelection(std::nullopt);
    EXPECT_EQ(m.insertionSection(), 2);

    // A project without sections gets an untitled one without divider.
    BundleProject empty = m.project();
    empty.sections.clear();
    m.setProject(empty);
    m.addDocuments({a});
    EXPECT_TRUE(m.waitForReading(20000));
    ASSERT_EQ(m.project().sections.size(), 1u);
    EXPECT_EQ(m.project().sections[0].title, "");
    EXPECT_FALSE(m.project().sections[0].divider);
    EXPECT_EQ(countIn(0), 1u);
}

TEST(AddDocuments, AProjectAmongThemAsksAndAddsNothing) {
    DocHarness h;
    AppModel& m = h.m();
    const QString a = h.writePdf(QStringLiteral("a.pdf"), 1);
    const QString b = h.writePdf(QStringLiteral("b.pdf"), 1);
    // A saved project to drop.
    h.ui->saveAnswers.push_back(h.path(QStringLiteral("other.plenwick")));
    m.addDocuments({a});
    EXPECT_TRUE(m.waitForReading(20000));
    ASSERT_TRUE(m.saveProject());
    const auto saved = m.project();
    m.newBundle();
    m.addDocuments({a});
    EXPECT_TRUE(m.waitForReading(20000));
    ASSERT_TRUE(m.edited());
    const auto edited = m.project();

    h.ui->answers = {2};  // Cancel
    m.addDocuments({a, h.path(QStringLiteral("other.PLENWICK")).replace("PLENWICK", "plenwick"), b});
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_EQ(h.ui->asked.size(), 1u);
    EXPECT_EQ(m.project(), edited);

    h.ui->answers = {1};  // Don't Save
    m.addDocuments({a, b, h.path(QStringLiteral("other.plenwick"))});
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_EQ(h.ui->asked.size(), 2u);
    EXPECT_EQ(m.project(), saved);
    EXPECT_EQ(m.projectPath(), h.path(QStringLiteral("other.plenwick")));
    EXPECT_EQ(m.project().documentCount(), 1);
}

TEST(AddDocuments, TitleSuggestionsAskedForPdfsOnlyAndOnlyWhenAvailable) {
    DocHarness h;
    AppModel& m = h.m();
    const QString a = h.writePdf(QStringLiteral("a.pdf"), 1);
    const QString photo = h.writePng(QStringLiteral("p.png"));
    QSignalSpy spy(&m, &AppModel::suggestingTitlesChanged);
    std::vector<std::set<Uuid>> marked;
    QObject::connect(&m, &AppModel::suggestingTitlesChanged, [&] {
        if (!m.suggestingTitles().empty()) marked.push_back(m.suggestingTitles());
    });

    m.addDocuments({a, photo});
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_EQ(m.aiStatus(), AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning));
    EXPECT_EQ(spy.count(), 0) << "unavailable: nothing more";

    h.titles->answer = AIAvailability::available();
    m.addDocuments({a, photo});
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_TRUE(m.aiStatus().isAvailable()) << "availability is read again on every add";
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.suggestingTitles().empty(); }, 10000))
        << "the loop lets the document go when its model fails";
    EXPECT_EQ(spy.count(), 2) << "the PDF is marked, then released";
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0], std::set<Uuid>{h.docs()[2].id}) << "the PDF, not the photo";

    m.setSuggestTitles(false);
    m.addDocuments({a});
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_EQ(spy.count(), 2) << "switched off: nothing more";
}

std::vector<std::string> titles(const BundleProject& project) {
    std::vector<std::string> out;
    for (const BundleDocument& d : project.documents()) out.push_back(d.title);
    return out;
}

TEST(LoadBundle, ReplacesEverythingWithoutAsking) {
    DocHarness h;
    AppModel& m = h.m();
    m.addDocuments({h.writePdf(QStringLiteral("a.pdf"), 1)});
    EXPECT_TRUE(m.waitForReading(20000));
    h.ui->saveAnswers.push_back(h.path(QStringLiteral("p.plenwick")));
    ASSERT_TRUE(m.saveProject());
    m.addDocuments({h.path(QStringLiteral("a.pdf"))});  // edited, with documents
    EXPECT_TRUE(m.waitForReading(20000));
    m.select(h.docs()[0].id);
    ASSERT_TRUE(QFile::remove(h.path(QStringLiteral("a.pdf"))));
    m.refreshDocuments();
    EXPECT_TRUE(m.waitForReading(20000));
    ASSERT_FALSE(m.missing().empty());

    const api::BuildJob sample = api::sample(api::SampleName::exhibit);  // its own ids
    const BundleProject before = m.project();
    m.loadSample(api::SampleName::exhibit);
    EXPECT_EQ(m.project(), before) << "drawn on a worker thread, loaded later";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.drawingSample(); }, 30000));
    EXPECT_TRUE(h.ui->asked.empty());
    EXPECT_EQ(titles(m.project()), titles(sample.project));
    EXPECT_EQ(m.project().cover, sample.project.cover);
    EXPECT_EQ(m.sources().size(), sample.sources.size());
    for (const BundleDocument& d : m.project().documents()) {
        ASSERT_TRUE(m.sources().count(d.id));
        EXPECT_GT(m.sources().at(d.id)->size(), 0u);
    }
    EXPECT_TRUE(m.missing().empty());
    EXPECT_TRUE(m.titleSuggestions().empty());
    EXPECT_FALSE(m.projectPath());
    EXPECT_FALSE(m.edited());
    EXPECT_FALSE(m.selection());
}

// ---- Re-reading documents ------------------------------------------------------------------

struct Added {
    DocHarness h;
    std::vector<QString> files;
    explicit Added(int n) {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            files.push_back(h.writePdf(QStringLiteral("doc%1.pdf").arg(i), 2, i + 1));
            DocHarness::setModified(files.back(), 1700000000 + i, 250000000);
            paths << files.back();
        }
        h.m().addDocuments(paths);
        EXPECT_TRUE(h.m().waitForReading(20000));
        EXPECT_EQ(h.docs().size(), static_cast<std::size_t>(n));
        h.sources->reads = 0;
    }
    QString refresh() {
        h.m().refreshDocuments();
        EXPECT_TRUE(h.m().waitForReading(20000));
        return h.m().notice().value_or(QString());
    }
};

TEST(Refresh, NothingChangedReadsNothingAndBuildsAtOnce) {
    Added a(2);
    const auto generation = a.h.m().generation();
    EXPECT_EQ(a.refresh(), QStringLiteral("No documents changed."));
    EXPECT_EQ(a.h.ui->announced.last(), QStringLiteral("No documents changed."));
    EXPECT_EQ(a.h.sources->reads, 0);
    EXPECT_EQ(a.h.m().generation(), generation + 1);
    const int started = a.h.build->started;
    a.h.timers->advance(0ms);  // no wait
    ASSERT_TRUE(a.h.m().waitForIdle(10000));
    EXPECT_EQ(a.h.build->started, started + 1);
}

TEST(Refresh, ChangedDatesAreReadAgain) {
    Added a(4);
    // A microsecond later is a change (a double keeps about a tenth of one).
    DocHarness::setModified(a.files[0], 1700000000, 250001000);
    EXPECT_EQ(a.refresh(), QStringLiteral("1 document changed and was read again."));
    EXPECT_EQ(a.h.sources->reads, 1);
    EXPECT_EQ(a.h.docs()[0].modified, modificationDate(a.files[0]));

    // New content with more pages: bytes and page count follow.
    for (int i = 1; i < 4; ++i) {
        a.h.writePdf(QStringLiteral("doc%1.pdf").arg(i), 5, 40 + i);
        DocHarness::setModified(a.files[static_cast<std::size_t>(i)], 1800000000);
    }
    const auto oldBytes = a.h.m().sources().at(a.h.docs()[1].id);
    EXPECT_EQ(a.refresh(), QStringLiteral("3 documents changed and were read again."));
    EXPECT_EQ(a.h.docs()[1].pageCount, 5);
    EXPECT_NE(*a.h.m().sources().at(a.h.docs()[1].id), *oldBytes);
    EXPECT_EQ(a.refresh(), QStringLiteral("No documents changed."));
}

TEST(Refresh, DeletedFilesAreReportedAndKeepTheirBytes) {
    Added a(3);
    const Uuid gone = a.h.docs()[1].id;
    ASSERT_TRUE(QFile::remove(a.files[1]));
    EXPECT_EQ(a.refresh(), QStringLiteral("No documents changed. 1 can’t be found (1 new): use Locate… on it."));
    EXPECT_EQ(a.h.m().missing(), std::set<Uuid>{gone});
    EXPECT_TRUE(a.h.m().sources().count(gone)) << "a missing document still builds from memory";
    EXPECT_EQ(a.refresh(), QStringLiteral("No documents changed. 1 can’t be found: use Locate… on it."));
    ASSERT_TRUE(QFile::remove(a.files[2]));
    EXPECT_EQ(a.refresh(), QStringLiteral("No documents changed. 2 can’t be found (1 new): use Locate… on each."));
}

TEST(Refresh, RenamedInItsFolderOrReplacedBySafeSaveIsFoundThroughTheBookmark) {
    Added a(2);
    const auto before = a.h.docs();
    // Renamed (contents unchanged): found, path updated, bookmark renewed, nothing read.
    const QString renamed = a.h.path(QStringLiteral("renamed.pdf"));
    ASSERT_TRUE(QFile::rename(a.files[0], renamed));
    EXPECT_EQ(a.refresh(), QStringLiteral("No documents changed."));
    auto after = a.h.docs();
    EXPECT_EQ(after[0].path, renamed.toStdString());
    EXPECT_NE(after[0].bookmark, before[0].bookmark);
    EXPECT_EQ(after[0].bookmark, makeBookmark(renamed));
    EXPECT_EQ(after[0].fileName, "renamed.pdf") << "the name follows the path: the sidebar and CSV name the file there";
    EXPECT_EQ(after[0].title, before[0].title) << "the title is the document's own";
    EXPECT_TRUE(a.h.m().missing().empty());

    // Replaced at its path by another file (a new inode): found, renewed, read again.
    const QString temp = a.h.writePdf(QStringLiteral("tmp-save"), 4, 9);
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(a.files[1]).constData()), 0);
    EXPECT_EQ(a.refresh(), QStringLiteral("1 document changed and was read again."));
    after = a.h.docs();
    EXPECT_EQ(after[1].pageCount, 4);
    EXPECT_EQ(after[1].bookmark, makeBookmark(a.files[1]));

    // Moved to another folder: not found (Locate… is the way).
    QDir().mkpath(a.h.path(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QFile::rename(renamed, a.h.path(QStringLiteral("elsewhere/renamed.pdf"))));
    EXPECT_EQ(a.refresh(), QStringLiteral("No documents changed. 1 can’t be found (1 new): use Locate… on it."));
}

// A file's inode is given to the next file made once it is deleted: the
// record of a deleted document must not find that newer file in its folder
// (it was the project file saved next, in one run). The rename rule asks for
// the size and modification time a rename keeps; a record of the first
// version, without them, still resolves as before.
TEST(Bookmarks, AFileOnlySharingTheInodeIsNotTakenForTheDocument) {
    DocHarness h;
    const QString original = h.writePdf(QStringLiteral("lease.pdf"), 2);
    const auto record = makeBookmark(original);
    ASSERT_TRUE(record);
    const QString renamed = h.path(QStringLiteral("lease signed.pdf"));
    ASSERT_TRUE(QFile::rename(original, renamed));
    {
        BookmarkResolver resolver;
        auto found = resolver.resolve(*record);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, renamed);
    }
    // The same inode now holding other contents, as a reused one does.
    QFile rewrite(renamed);
    ASSERT_TRUE(rewrite.open(QIODevice::WriteOnly | QIODevice::Truncate));
    rewrite.write("{\"version\": 1}\n");
    rewrite.close();
    EXPECT_FALSE(BookmarkResolver().resolve(*record));

    // The first version of the record: magic, version 1, device, inode,
    // path length, path.
    std::vector<std::uint8_t> v1(record->begin(), record->begin() + 10);
    v1.push_back(1);
    v1.insert(v1.end(), record->begin() + 11, record->begin() + 11 + 20);
    const QByteArray path = QFile::encodeName(original);
    v1.insert(v1.end(), path.begin(), path.end());
    ASSERT_TRUE(isOurBookmark(v1));
    auto found = BookmarkResolver().resolve(v1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, renamed);
}

// File panels start where the user will look: Add Documents and Add Folder
// where the last ones came from, Locate… in the missing file's old folder,
// exports beside the project file, else beside the first document.
TEST(Panels, StartInTheFolderThatFitsTheirTask) {
    Added a(2);
    QDir().mkpath(a.h.path(QStringLiteral("scans")));
    const QString scan = a.h.writePdf(QStringLiteral("scans/letter.pdf"), 1, 7);
    auto& ui = *a.h.ui;
    EXPECT_TRUE(ui.opened.empty());
    ui.openAnswers.push_back({scan});
    a.h.m().chooseDocuments();
    EXPECT_TRUE(a.h.m().waitForReading(20000));
    ui.openAnswers.push_back({});
    a.h.m().chooseDocuments();
    EXPECT_TRUE(a.h.m().waitForReading(20000));
    ui.openAnswers.push_back({});
    a.h.m().chooseFolder();
    EXPECT_TRUE(a.h.m().waitForReading(20000));
    ASSERT_EQ(ui.opened.size(), 3u);
    EXPECT_EQ(ui.opened[0].folder, QString()) << "the first panel starts where the panel likes";
    EXPECT_EQ(ui.opened[1].folder, QFileInfo(scan).absolutePath());
    EXPECT_EQ(ui.opened[2].folder, QFileInfo(scan).absolutePath());

    ASSERT_TRUE(QFile::remove(a.files[1]));
    a.refresh();
    a.h.m().locate(a.h.docs()[1].id);
    EXPECT_EQ(ui.opened.back().folder, QFileInfo(a.files[1]).absolutePath());

    a.h.m().exportCSV();
    ASSERT_FALSE(ui.saved.empty());
    EXPECT_EQ(ui.saved.back().folder, QFileInfo(a.files[0]).absolutePath()) << "no project file: the first document's";
    QDir().mkpath(a.h.path(QStringLiteral("projects")));
    a.h.m().setProjectPath(a.h.path(QStringLiteral("projects/Hearing.plenwick")));
    a.h.m().exportBundle();
    EXPECT_EQ(ui.saved.back().folder, QFileInfo(a.h.path(QStringLiteral("projects/x"))).absolutePath());

    // Save As… starts beside the open project; Open Project… where a project
    // was last opened or saved, else in Documents.
    a.h.m().saveProjectAs();
    EXPECT_EQ(ui.saved.back().folder, QFileInfo(a.h.path(QStringLiteral("projects/x"))).absolutePath());
    ui.saveAnswers.push_back(a.h.path(QStringLiteral("scans/Moved.plenwick")));
    ASSERT_TRUE(a.h.m().saveProjectAs());
    a.h.m().chooseProject();
    EXPECT_TRUE(a.h.m().waitForReading(20000));
    EXPECT_EQ(ui.opened.back().folder, QFileInfo(scan).absolutePath());
    DocHarness fresh;
    fresh.m().chooseProject();
    EXPECT_TRUE(fresh.m().waitForReading(20000));
    ASSERT_FALSE(fresh.ui->opened.empty());
    EXPECT_EQ(fresh.ui->opened.back().folder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// Add Documents and Locate… show PDFs and images first and every file on
// request: a PDF saved without an extension can be chosen, and is added.
TEST(Panels, DocumentPanelsOfferAllFilesAfterPdfsAndImages) {
    DocHarness h;
    const QString scan = h.writePdf(QStringLiteral("Scan"), 2);
    h.ui->openAnswers.push_back({scan});
    h.m().chooseDocuments();
    ASSERT_EQ(h.ui->opened.size(), 1u);
    const QStringList filters = h.ui->opened[0].nameFilters;
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("PDFs and images (*.pdf "))) << filters[0].toStdString();
    EXPECT_EQ(filters[1], QStringLiteral("All files (*)"));
    EXPECT_TRUE(h.m().waitForReading(20000));
    ASSERT_EQ(h.docs().size(), 1u);
    EXPECT_EQ(h.docs()[0].pageCount, 2);
    h.m().locate(h.docs()[0].id);
    EXPECT_EQ(h.ui->opened.back().nameFilters, filters);
}

// A folder that holds only folders adds nothing, and says so as
// information, not as something gone wrong; beside a refused file it joins
// the error.
TEST(AddDocuments, AFolderWithoutDocumentsSaysSo) {
    DocHarness h;
    QDir().mkpath(h.path(QStringLiteral("Case/2019")));
    h.writePdf(QStringLiteral("Case/2019/letter.pdf"), 1, 3);
    h.m().addDocuments({h.path(QStringLiteral("Case"))});
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_TRUE(h.docs().empty());
    EXPECT_FALSE(h.m().error()) << "nothing went wrong";
    ASSERT_EQ(h.ui->informed.size(), 1u);
    EXPECT_EQ(h.ui->informed[0].title, QStringLiteral("No documents found"));
    EXPECT_TRUE(h.ui->informed[0].message.startsWith(QStringLiteral("No documents were found in \u201CCase\u201D.")))
        << h.ui->informed[0].message.toStdString();
    // A folder with documents says nothing of the kind.
    h.m().addDocuments({h.path(QStringLiteral("Case/2019"))});
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_EQ(h.docs().size(), 1u);
    EXPECT_FALSE(h.m().error());
    EXPECT_EQ(h.ui->informed.size(), 1u);
    // With a refusal the whole is an error, the folder's sentence after it.
    h.writeBytes(QStringLiteral("Brief.docx"), docx());
    h.m().addDocuments({h.path(QStringLiteral("Brief.docx")), h.path(QStringLiteral("Case"))});
    EXPECT_TRUE(h.m().waitForReading(20000));
    ASSERT_TRUE(h.m().error());
    EXPECT_EQ(*h.m().error(), QStringLiteral("Couldn’t add Brief.docx") + wordReason +
                                  QStringLiteral(". No documents were found in \u201CCase\u201D. Only PDFs, photos and "
                                                 "scans directly in the folder are added, not those in folders inside "
                                                 "it."));
    EXPECT_EQ(h.ui->informed.size(), 1u);
}

// A file found but refused counts among those that can't be found (its
// warning says why); Locate… brings the notice up to date.
TEST(Refresh, AFileNowRefusedCountsAsMissingUntilLocated) {
    Added a(2);
    const QString copy = a.h.path(QStringLiteral("copy.pdf"));
    ASSERT_TRUE(QFile::copy(a.files[0], copy));
    ASSERT_TRUE(QFile::remove(a.files[0]));
    DocHarness::encrypt(copy, a.files[0], QStringLiteral("u"), QStringLiteral("o"));
    const auto id = a.h.docs()[0].id;
    const auto oldBytes = a.h.m().sources().at(id);
    ASSERT_TRUE(QFile::remove(a.files[1]));
    EXPECT_EQ(a.refresh(), QStringLiteral("No documents changed. 2 can’t be found (2 new): use Locate… on each."));
    EXPECT_TRUE(a.h.m().missing().count(id));
    EXPECT_EQ(a.h.m().sources().at(id), oldBytes) << "the old bytes stay";
    EXPECT_EQ(a.h.docs()[0].pageCount, 2);

    a.h.ui->openAnswers.push_back({copy});
    a.h.m().locate(id);
    EXPECT_FALSE(a.h.m().missing().count(id));
    EXPECT_EQ(a.h.m().notice(), QStringLiteral("No documents changed. 1 can’t be found (1 new): use Locate… on it."));
    a.h.ui->openAnswers.push_back({copy});
    a.h.m().locate(a.h.docs()[1].id);
    EXPECT_EQ(a.h.m().notice(), QStringLiteral("No documents changed."));
    // Another notice is never replaced by the Rebuild's.
    a.h.m().setNotice(QStringLiteral("Saved “x.pdf”: 4 pages."));
    a.h.ui->openAnswers.push_back({copy});
    a.h.m().locate(id);
    EXPECT_EQ(a.h.m().notice(), QStringLiteral("Saved “x.pdf”: 4 pages."));
}

// A PDF whose catalog says it is a dynamic form, with one empty page.
QByteArray dynamicFormPdf() {
    return QByteArray::fromStdString(test::rawPdf({"<< /Type /Catalog /Pages 2 0 R /NeedsRendering true >>",
                                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}));
}

// A PDF without pages whose catalog carries the mark of the stand-in the
// loader gives a build for an image refused as too large.
QByteArray markedPdf() {
    return QByteArray::fromStdString(
        test::rawPdf({"<< /Type /Catalog /Pages 2 0 R /PlenwickImage << /Refused /TooLarge >> >>",
                      "<< /Type /Pages /Kids [] /Count 0 >>"}));
}

// A project opened when some of its files are refused: each refused
// document's pages are marked missing with the reason the reader gave,
// locked, damaged and emptied files alike reading as unreadable (a PDF
// carrying the too-large image's mark too), and a scan grown too large in
// the words of its first refusal.
TEST(OpenProject, RefusedFilesBuildWithTheirOwnWarnings) {
    DocHarness h;
    QStringList paths;
    for (const char* name : {"Plain", "Restricted", "Locked", "Damaged", "Dynamic", "Marked"})
        paths << h.writePdf(QString::fromUtf8(name) + QStringLiteral(".pdf"));
    std::vector<tifftest::Frame> frames(1);
    frames[0].width = frames[0].height = 8;
    const auto tiffBytes = [](const std::vector<tifftest::Frame>& f) {
        const std::string tiff = tifftest::multiFrameTiff(f);
        return QByteArray(tiff.data(), static_cast<qsizetype>(tiff.size()));
    };
    paths << h.writeBytes(QStringLiteral("Scan.tif"), tiffBytes(frames));
    h.m().addDocuments(paths);
    EXPECT_TRUE(h.m().waitForReading(20000));
    ASSERT_EQ(h.docs().size(), 7u);
    const QString project = h.path(QStringLiteral("bundle.plenwick"));
    ASSERT_TRUE(ProjectFile::writeFile(QFile::encodeName(project).toStdString(), h.m().project()));

    const QString copy = h.path(QStringLiteral("copy.pdf"));
    ASSERT_TRUE(QFile::copy(paths[0], copy));
    for (int i : {1, 2}) ASSERT_TRUE(QFile::remove(paths[i]));
    DocHarness::encrypt(copy, paths[1], QString(), QStringLiteral("owner"), {QStringLiteral("--print=none")});
    DocHarness::encrypt(copy, paths[2], QStringLiteral("user"), QStringLiteral("owner"));
    h.writeBytes(QStringLiteral("Damaged.pdf"), "%PDF-1.7 damaged beyond repair");
    h.writeBytes(QStringLiteral("Dynamic.pdf"), dynamicFormPdf());
    h.writeBytes(QStringLiteral("Marked.pdf"), markedPdf());
    frames[0].declaredWidth = frames[0].declaredHeight = 30000;
    h.writeBytes(QStringLiteral("Scan.tif"), tiffBytes(frames));

    h.m().openProject(project);
    EXPECT_TRUE(h.m().waitForReading(20000));
    ASSERT_EQ(h.m().missing().size(), 6u);
    const auto outcome = makeCoreBuildBackend()->build(h.m().project(), h.m().sources(),
                                                       h.path(QStringLiteral("out.pdf")), false, {}, std::nullopt);
    ASSERT_TRUE(outcome.has_value());
    QStringList warnings;
    for (const Warning& w : outcome->warnings) warnings << QString::fromStdString(w.text);
    EXPECT_EQ(warnings,
              (QStringList{
                  QStringLiteral("“Restricted” is protected by its owner against printing, changes, copying or "
                                 "comments; its pages are marked missing."),
                  QStringLiteral("“Locked” couldn’t be read; its pages are marked missing."),
                  QStringLiteral("“Damaged” couldn’t be read; its pages are marked missing."),
                  QStringLiteral("“Dynamic” is a dynamic form that only Adobe Acrobat and Reader can draw; its pages "
                                 "are marked missing. Open it in Adobe Reader, print it to PDF, and add that copy."),
                  QStringLiteral("“Marked” couldn’t be read; its pages are marked missing."),
                  QStringLiteral("“Scan” is an image too large to draw; its pages are marked missing. Save a copy at "
                                 "a lower resolution and add that copy."),
              }));
    EXPECT_EQ(outcome->pagesLeftOut, 11);
    // Added so, it is refused as one more PDF without pages.
    h.m().addDocuments({h.writeBytes(QStringLiteral("Marked again.pdf"), markedPdf())});
    EXPECT_TRUE(h.m().waitForReading(20000));
    ASSERT_TRUE(h.m().error());
    EXPECT_EQ(*h.m().error(), QStringLiteral("Couldn’t add Marked again.pdf (no pages)."));
}

// A sample arriving after the user changed the project, or after another
// sample was asked for, replaces nothing the user did since.
TEST(LoadBundle, ASampleIsDroppedWhenOvertaken) {
    const std::function<void(DocHarness&)> meanwhile[] = {
        [](DocHarness& h) {
            h.m().addDocuments({h.writePdf(QStringLiteral("a.pdf"), 1)});
            EXPECT_TRUE(h.m().waitForReading(20000));
        },
        [](DocHarness& h) { h.m().loadSample(api::SampleName::closing); },
    };
    for (const auto& change : meanwhile) {
        DocHarness h;
        h.m().loadSample(api::SampleName::court);
        change(h);
        const BundleProject expected = h.m().project();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !h.m().drawingSample(); }, 30000));
        if (expected.documentCount() == 1) {
            EXPECT_EQ(h.m().project(), expected);
        } else {
            EXPECT_EQ(titles(h.m().project()), titles(api::sample(api::SampleName::closing).project))
                << "the later sample wins";
        }
    }
}

TEST(Refresh, SampleDocumentsWithoutFilesCountAsMissing) {
    DocHarness h;
    auto sample = api::jobOf(SampleBundles::courtBundle());
    h.m().loadBundle(sample.project, sample.sources);
    const auto n = h.m().project().documentCount();
    h.m().refreshDocuments();
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_EQ(*h.m().notice(), QStringLiteral("No documents changed. ") + QString::number(n) +
                                   QStringLiteral(" can’t be found (") + QString::number(n) +
                                   QStringLiteral(" new): use Locate… on each."));
    EXPECT_EQ(h.m().sources().size(), static_cast<std::size_t>(n));
}

TEST(Locate, PointsADocumentAtAnyFile) {
    Added a(2);
    AppModel& m = a.h.m();
    const auto doc = a.h.docs()[0];
    ASSERT_TRUE(QFile::remove(a.files[0]));
    a.refresh();
    ASSERT_TRUE(m.missing().count(doc.id));

    // A refused file: the error, nothing else.
    const QString junk = a.h.writeBytes(QStringLiteral("junk.pdf"), "junk");
    a.h.ui->openAnswers.push_back({junk});
    m.locate(doc.id);
    EXPECT_EQ(a.h.ui->opened.back().message, QStringLiteral("Find “doc0.pdf”."));
    EXPECT_EQ(*m.error(), QStringLiteral("Couldn’t read junk.pdf (not a readable PDF)."));
    EXPECT_TRUE(m.missing().count(doc.id));

    // Cancel does nothing; an image is taken.
    m.locate(doc.id);
    EXPECT_TRUE(m.missing().count(doc.id));
    const QString photo = a.h.writePng(QStringLiteral("scan.png"));
    a.h.ui->openAnswers.push_back({photo});
    m.locate(doc.id);
    const auto located = a.h.docs()[0];
    EXPECT_EQ(located.id, doc.id);
    EXPECT_EQ(located.title, doc.title);
    EXPECT_EQ(located.kind, SourceKind::image);
    EXPECT_EQ(located.pageCount, 1);
    EXPECT_EQ(located.fileName, "scan.png");
    EXPECT_EQ(located.path, photo.toStdString());
    EXPECT_EQ(located.bookmark, makeBookmark(photo));
    EXPECT_FALSE(m.missing().count(doc.id));
    EXPECT_EQ(a.refresh(), QStringLiteral("No documents changed."));
}

}  // namespace
}  // namespace plenwick::app
