#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/DataPacketReader.h"
#include "catalogue/Errors.h"
#include "catalogue/XmlPacketReader.h"
#include "catalogue/XmlPacketWriter.h"
#include "tests/catalogue/PacketBuilder.h"
#include "tests/catalogue/PacketFailure.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/support/ErrorMessage.h"

using namespace consulta::catalogue;
using namespace consulta::testing;

namespace {

const std::string kDataDir = CP_TEST_DATA_DIR;

// Ends just before ROWDATA, so a test can add rows or leave them out. Tests search it for "
// <DATAPACKET", with both blanks, to change the declaration, and for "<PARAMS/>" to add a change
// log, so neither text can change alone. It declares no encoding, so raw bytes in the rows are
// read as code-page text.
const std::string kHead =
    R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="BarCode" fieldtype="string" WIDTH="50"/>)"
    R"(<FIELD attrname="Produto" fieldtype="string" WIDTH="20"/>)"
    R"(<FIELD attrname="Preco" fieldtype="r8" SUBTYPE="Money"/></FIELDS><PARAMS/></METADATA>)";

// A packet with the standard fields around the given ROWDATA content.
std::string withRows(const std::string& rows) {
    return kHead + "<ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// Gives just the message, for tests that do not care about the place. The binding test relies on
// "(no error)" coming back when the read succeeds.
std::string errorOf(const std::string& packet) {
    return errorMessage<DatabaseError>([&] { xmlpacket::read(packet); });
}

// Compares whole files byte for byte. Together with the reading test below it pins each direction
// on its own: a mistake shared by reader and writer would cancel out in a round trip, but not
// against a stored file.
TEST(PacketXmlTest, WritesTheGoldenBytes) {
    EXPECT_EQ(xmlpacket::write(samples::everyRule()),
              samples::readFile(kDataDir + "/xml-packet-golden/DBProdutos.xml"));
}

// A control byte that reached the table some other way (a binary product file) is never
// written raw: XML 1.0 has no form for it, and every other reader would refuse the file.
TEST(PacketXmlTest, ControlBytesXmlCannotHoldAreWrittenAsTheDefaultCharacter) {
    ProductData data;
    data.append({0,
                 std::string("78\x01"
                             "9",
                             4),
                 std::string("SAL\0MARCA\x1F", 10), 2.5});
    data.append({0, "790", "TAB\tCR\rLF\n", 1.0});
    const std::string written = xmlpacket::write(data);
    for (const char c : written) {
        ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') << int(c);
    }
    const ProductData read = xmlpacket::read(written);
    EXPECT_EQ(read.version(0).barcode, std::optional<std::string_view>("78?9"));
    EXPECT_EQ(read.version(0).description, std::optional<std::string_view>("SAL?MARCA?"));
    EXPECT_EQ(read.version(1).description, std::optional<std::string_view>("TAB\tCR\rLF\n"));
}

TEST(PacketXmlTest, EmptyTableHasNothingBetweenRowdataTags) {
    EXPECT_EQ(xmlpacket::write(ProductData{}),
              samples::readFile(kDataDir + "/xml-packet-empty/DBProdutos.xml"));
    // Reading back must also leave everything else at its default, not just the list of versions.
    EXPECT_EQ(xmlpacket::read(xmlpacket::write(ProductData{})), ProductData{});
}

TEST(PacketXmlTest, ReadsTheGoldenBytesBackUnchanged) {
    EXPECT_EQ(xmlpacket::read(samples::readFile(kDataDir + "/xml-packet-golden/DBProdutos.xml")),
              samples::everyRule());
}

TEST(PacketXmlTest, BinaryToXmlToXmlIsByteIdentical) {
    ProductData data = samples::everyRule();
    // Differs from the WIDTH="50" of the shared head, so finding WIDTH="30" at the end shows that
    // the width travelled from the binary packet into the XML.
    data.barcodeWidth = 30;
    auto binary = packetbuilder::build(data);
    std::string first = xmlpacket::write(datapacket::read(binary));
    // A view of the characters of `first`, not a copy, so `first` must stay unchanged while it is
    // read. The same datapacket::read that took the binary form now gets XML text.
    auto firstBytes = std::span(reinterpret_cast<const unsigned char*>(first.data()), first.size());
    std::string second = xmlpacket::write(datapacket::read(firstBytes));
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find(R"(WIDTH="30")"), std::string::npos);
}

TEST(PacketXmlTest, AcceptsWhatOtherWritersProduce) {
    // Indentation, comments, single quotes, attributes in another order, extra fields and
    // elements, a missing declaration.
    std::string packet =
        "\r\n <!-- exported -->\n<DATAPACKET>\n <METADATA>\n  <FIELDS>\n"
        "   <FIELD fieldtype='string' attrname='Extra'/>\n"
        "   <FIELD WIDTH='13' fieldtype='string' attrname='BarCode'/>\n"
        "   <FIELD attrname='Produto' fieldtype='string'></FIELD>\n"
        "   <FIELD attrname='Preco' fieldtype='r8'/>\n"
        "  </FIELDS>\n  <PARAMS CHANGE_LOG='1  0\n4' LCID='1046'/>\n  <UNKNOWN><X/></UNKNOWN>\n </METADATA>\n"
        " <ROWDATA>\n  <ROW Preco='1e2' Extra='x' Produto='P' BarCode='B' RowState='4'/>\n"
        "  <ROW Produto = \"Q\" ></ROW>\n </ROWDATA>\n</DATAPACKET>\n";
    // descriptionWidth is left at its default because the Produto field above gives no WIDTH.
    ProductData expected;
    expected.barcodeWidth = 13;
    // Attributes are matched by name, so their reversed order in the row does not matter, and the
    // exponent form '1e2' is 100. The second row has no RowState, which reads as 0, and its absent
    // attributes are blanks rather than empty texts.
    expected.append({4, "B", "P", 100.0});
    expected.append({0, std::nullopt, "Q", std::nullopt});
    // The numbers of the log may be parted by several blanks or a line end. LCID and the UNKNOWN
    // element leave no trace in the result.
    expected.changeLog = {{1, 0, 4}};
    // The attributes keep the order of the description, fieldtype first here. The 0 is the count
    // of the table's own fields that come before this one.
    expected.extraFields = {{"Extra", {{"fieldtype", "string"}, {"attrname", "Extra"}}, 0}};
    // One value per version: the second row has no Extra attribute, so its place is held by
    // nullopt instead of being left out.
    expected.extraValues = {"x", std::nullopt};
    EXPECT_EQ(xmlpacket::read(packet), expected);
}

// Fields the table does not take keep their place, their description's attributes in order
// and every version's value through a read and a write; with none, the bytes are as ever.
TEST(PacketXmlTest, ExtraFieldsAreWrittenBackAsRead) {
    const std::string golden = samples::readFile(kDataDir + "/xml-packet-extra-fields/DBProdutos.xml");
    EXPECT_EQ(xmlpacket::read(golden), samples::withExtraFields());
    EXPECT_EQ(xmlpacket::write(samples::withExtraFields()), golden);

    // Another writer's forms: references, single quotes, attributes in another order, a field
    // named as one of ours but given twice (its values cannot be told apart: it keeps none).
    const std::string other =
        "<DATAPACKET><METADATA><FIELDS>"
        "<FIELD fieldtype='i2' attrname='Qtd' readonly='true'/>"
        "<FIELD attrname='BarCode' fieldtype='string' WIDTH='13'/>"
        "<FIELD attrname='Produto' fieldtype='string' WIDTH='20'/>"
        "<FIELD attrname='Preco' fieldtype='r8'/>"
        "<FIELD attrname='BarCode' fieldtype='string' WIDTH='99'/>"
        "<FIELD attrname='Nota' fieldtype='string' WIDTH='9' x='&#065;&amp;'/>"
        "</FIELDS><PARAMS/></METADATA><ROWDATA>"
        "<ROW Nota='a&#009;b' Qtd='7' BarCode='1'/><ROW/>"
        "</ROWDATA></DATAPACKET>";
    const ProductData read = xmlpacket::read(other);
    // Asserted rather than expected, since the checks below index into the list.
    ASSERT_EQ(read.extraFields.size(), 3u);
    EXPECT_EQ(read.extraFields[0],
              (ExtraField{"Qtd", {{"fieldtype", "i2"}, {"attrname", "Qtd"}, {"readonly", "true"}}, 0}));
    // The second BarCode is the extra field here. It follows BarCode, Produto and Preco, so three
    // of the table's own fields precede it, and it does not count itself.
    EXPECT_EQ(read.extraFields[1].ownFieldsBefore, 3u);
    // References are decoded in descriptions as well as in rows: &#065; is "A" and &amp; is "&".
    EXPECT_EQ(read.extraFields[2].attributes.back(), (std::pair<std::string, std::string>{"x", "A&"}));
    // Values run version by version, in field order within each: field i of version n is at n * 3
    // + i. The first row gives Qtd "7", nothing for the repeated BarCode, and Nota with a real
    // tab; the empty second row gives three blanks.
    EXPECT_EQ(read.extraValues, (std::vector<std::optional<std::string>>{
                                    "7", std::nullopt, "a\tb", std::nullopt, std::nullopt, std::nullopt}));
    const std::string written = xmlpacket::write(read);
    EXPECT_NE(
        written.find(R"(<FIELD fieldtype="i2" attrname="Qtd" readonly="true"/><FIELD attrname="BarCode")"),
        std::string::npos)
        << written;
    // Attributes come out in field order, although the source row had Nota first. The tab must be
    // written as a reference, because a raw tab in an attribute is read back as a blank.
    EXPECT_NE(written.find(R"(<ROW Qtd="7" BarCode="1" Nota="a&#009;b"/><ROW/>)"), std::string::npos)
        << written;
    EXPECT_EQ(xmlpacket::read(written), read);
}

// What cannot be written back is refused at once, rather than lost at the first save.
TEST(PacketXmlTest, AnExtraFieldThatCannotBeKeptIsRefused) {
    // The three fields of the table are all present and well typed, so binding has nothing to
    // report and the nested field is what gets refused.
    const std::string nested =
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname='BarCode' fieldtype='string'/>"
        "<FIELD attrname='Produto' fieldtype='string'/><FIELD attrname='Preco' fieldtype='r8'/>"
        "<FIELD attrname='Itens' fieldtype='nested'><FIELDS><FIELD attrname='Qtd' fieldtype='i4'/></FIELDS>"
        "</FIELD></FIELDS></METADATA><ROWDATA/></DATAPACKET>";
    EXPECT_EQ(errorOf(nested), "CDSProdutos: Field 'Itens' cannot be kept in the product file");
}

TEST(PacketXmlTest, DecodesReferencesAndEncodings) {
    struct Case {
        std::string name;
        std::string packet;
        std::string description;
    };
    const std::string row = R"(<ROW Produto="%"/>)";
    // Builds a packet with one row whose Produto is `value`, behind the declaration given in
    // `prefix`.
    auto make = [&](const std::string& prefix, const std::string& value) {
        std::string rows = row;
        rows.replace(rows.find('%'), 1, value);
        std::string packet = withRows(rows);
        // Everything before the two blanks is the head's own declaration; they stay, and the
        // prefix takes its place.
        packet.replace(0, packet.find("  <DATAPACKET"), prefix);
        return packet;
    };
    const std::string plain = R"(<?xml version="1.0"?>)";
    const std::string utf8 = R"(<?xml version="1.0" encoding="utf-8"?>)";
    // Descriptions are expected in code-page bytes, whatever the packet's encoding: the euro sign
    // is \x80 from UTF-8 and from &#8364;. A character the page lacks becomes "?", and text that
    // is declared UTF-8 but is not valid UTF-8 is kept byte for byte. A byte-order mark selects
    // UTF-8 even with no encoding declared. The split literal in "decimal and hex" stops \xE9 from
    // taking the letters "AA" as further hex digits.
    const Case cases[] = {
        {"named", make(plain, "&lt;&gt;&amp;&apos;&quot;"), "<>&'\""},
        {"decimal and hex", make(plain, "&#233;&#xE9;&#x41;&#065;"),
         "\xE9\xE9"
         "AA"},
        {"code-page byte of a reference", make(plain, "&#128;"), "\x80"},
        {"raw code-page bytes", make(plain, "CAF\xC9"), "CAF\xC9"},
        {"blanks normalised", make(plain, "a\tb\r\nc\nd"), "a b c d"},
        {"declared utf-8", make(utf8, "CAF\xC3\x89 \xE2\x82\xAC"), "CAF\xC9 \x80"},
        {"utf-8 reference", make(utf8, "&#8364;&#233;"), "\x80\xE9"},
        {"utf-8 without the page", make(utf8, "\xE2\x88\x9E"), "?"},
        {"declared utf-8 but not", make(utf8, "CAF\xC9"), "CAF\xC9"},
        {"byte-order mark", make("\xEF\xBB\xBF" + plain, "\xC3\x87"), "\xC7"},
    };
    for (const Case& c : cases) {
        ProductData data = xmlpacket::read(c.packet);
        // version(0) below needs a version to exist; the assertion ends the test instead of
        // reading past the list.
        ASSERT_EQ(data.versions.size(), 1u) << c.name;
        EXPECT_EQ(data.version(0).description, c.description) << c.name;
    }
}

TEST(PacketXmlTest, RefusesWhatIsNotAPacket) {
    const std::string mismatch = "Mismatch in datapacket.";
    // Taking 20 characters off the head removes "<PARAMS/>" (9) and "</METADATA>" (11), so the
    // metadata is never closed. Several pairs probe a limit: a row state must lie in 0 to 255 with
    // no blank before it, a price takes a point and not a comma, and an empty price is refused
    // although an empty text is a valid value.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"", mismatch},
        {"   ", mismatch},
        {"BarCode,Produto,Preco", mismatch},
        {R"(<?xml version="1.0"?>)", mismatch},
        {"<DATAPACKET/>", mismatch},
        {"<PACKET><METADATA/><ROWDATA/></PACKET>", mismatch},
        {kHead + "</DATAPACKET>", mismatch},
        {kHead.substr(0, kHead.size() - 20), mismatch},
        {"<DATAPACKET><ROWDATA/>" + kHead.substr(kHead.find("<METADATA>")) + "</DATAPACKET>", mismatch},
        {withRows(R"(<ROW Produto="A></ROWDATA>)"), mismatch},
        {withRows(R"(<ROW Produto="&foo;"/>)"), mismatch},
        {withRows(R"(<ROW Produto="&#0;"/>)"), mismatch},
        {withRows(R"(<ROW Produto="&#x;"/>)"), mismatch},
        {withRows(R"(<ROW Produto="a & b"/>)"), mismatch},
        {withRows(R"(<ROW Produto="a < b"/>)"), mismatch},
        {withRows(R"(<ROW Preco="3,5"/>)"), mismatch},
        {withRows(R"(<ROW Preco=""/>)"), mismatch},
        {withRows(R"(<ROW RowState="256"/>)"), mismatch},
        {withRows(R"(<ROW RowState="-1"/>)"), mismatch},
        {withRows(R"(<ROW Produto="A" Produto="B"/>)"), mismatch},
        {withRows("<ROW/></ROWDATAX>"), mismatch},
        {withRows("<ROW"), mismatch},
        {withRows(R"(<ROW RowState=" 4"/>)"), mismatch},
        {withRows(R"(<ROW Preco="1.2.3"/>)"), mismatch},
        {withRows(R"(<ROW Preco="--1"/>)"), mismatch},
    };
    // The numbers come in threes, so "1 0" is incomplete. Each must be plain digits that fit 32
    // bits: 4294967296 is one more than the largest, and a sign is refused even as "+4".
    for (const char* changeLog : {"1 0", "1 0 x", "1 0 4x", "1 0 4294967296", "-1 0 4", "1 0 +4"}) {
        // replace() changes its string, so it works on a copy of the constant head; 9 is the
        // length of "<PARAMS/>".
        cases.emplace_back(
            std::string(kHead).replace(kHead.find("<PARAMS/>"), 9,
                                       "<PARAMS CHANGE_LOG=\"" + std::string(changeLog) + "\"/>") +
                "<ROWDATA/></DATAPACKET>",
            mismatch);
    }
    for (const auto& [packet, message] : cases) {
        EXPECT_EQ(errorOf(packet), message) << packet;
    }
}

// The error points at what is wrong: the tag, the attribute, the value, the reference or the
// number, or the end of the text where more was needed.
TEST(PacketXmlTest, ErrorsSayWhere) {
    struct Case {
        std::string packet;
        std::string wrong;  // the text the error points at; empty for the end of the packet
    };
    auto changeLog = [](const std::string& numbers) {
        return std::string(kHead).replace(kHead.find("<PARAMS/>"), 9,
                                          "<PARAMS CHANGE_LOG=\"" + numbers + "\"/>") +
               "<ROWDATA/></DATAPACKET>";
    };
    // The place depends on the kind of fault. A bad value is marked at its first character, after
    // the quote, while a value that is never closed is marked at its opening quote. A change log
    // that stops early, as "1 0 4 2 0" does, is marked at the closing quote, where the sixth
    // number was due. A FIELD without attrname is marked at its tag, there being no attribute to
    // point at.
    const Case cases[] = {
        {"  \r\nBarCode;Produto", "BarCode;"},
        {"<PACKET><METADATA/><ROWDATA/></PACKET>", "<PACKET>"},
        {kHead + "</DATAPACKET>", "</DATAPACKET>"},
        {kHead.substr(0, kHead.size() - 20), ""},
        {withRows(R"(<ROW Produto="a &foo; b"/>)"), "&foo;"},
        {withRows(R"(<ROW Produto="a < b"/>)"), "< b"},
        {withRows(R"(<ROW RowState="256"/>)"), "256"},
        {withRows(R"(<ROW Preco="1.2.3"/>)"), "1.2.3"},
        {withRows(R"(<ROW Produto="A" Produto="B"/>)"), "Produto=\"B\""},
        {withRows(R"(<ROW Produto='A/></ROWDATA></DATAPACKET>)"), "'A"},
        {withRows("<ROW/></ROWDATAX>"), "</ROWDATAX>"},
        {changeLog("1 0 4 2 x 4"), "x 4"},
        {changeLog("1 0 4 2 0"), "\"/>"},
        {"<DATAPACKET><METADATA><FIELDS><FIELD fieldtype=\"string\"/></FIELDS></METADATA></DATAPACKET>",
         "<FIELD "},
    };
    for (const Case& c : cases) {
        // Searches from the end because the head repeats some of these texts: "/> after a quote
        // also closes every FIELD, and the one meant is the last.
        const std::size_t at = c.wrong.empty() ? c.packet.size() : c.packet.rfind(c.wrong);
        ASSERT_NE(at, std::string::npos) << c.wrong;
        EXPECT_EQ(packetFailure([&] { xmlpacket::read(c.packet); }),
                  (PacketFailure{"Mismatch in datapacket.", at}))
            << c.packet;
    }
    // A binding error belongs to the packet as a whole, not to a place in it.
    EXPECT_EQ(packetFailure([] {
                  xmlpacket::read("<DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA/></DATAPACKET>");
              }),
              (PacketFailure{"CDSProdutos: Field 'BarCode' not found", std::nullopt}));
}

// A person opens the file in an editor: the error also gives the line and the column, the
// column counting characters (so a UTF-8 letter is one, and a byte-order mark none).
TEST(PacketXmlTest, AMismatchGivesItsLineAndColumnBesideItsOffset) {
    struct Case {
        std::string packet;
        std::string wrong;  // the text the error points at; empty for the end of the packet
        TextPosition position;
    };
    const std::string indented =
        "<?xml version=\"1.0\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\">\n <METADATA>\n  <FIELDS>\n"
        "   <FIELD attrname=\"BarCode\" fieldtype=\"string\" WIDTH=\"50\"/>\n"
        "   <FIELD attrname=\"Produto\" fieldtype=\"string\" WIDTH=\"20\"/>\n"
        "   <FIELD attrname=\"Preco\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>\n"
        "  </FIELDS>\n  <PARAMS/>\n </METADATA>\n <ROWDATA>\n";
    // Completes the packet with the given rows, then turns each "\n" into the line end under test.
    auto lines = [&](const std::string& rows, const std::string& lineEnd) {
        std::string packet = indented + rows + " </ROWDATA>\n</DATAPACKET>\n";
        // The search resumes after the inserted line end. "\r\n" itself contains "\n", so resuming
        // at the same place would find it again and never finish.
        for (std::size_t at = packet.find('\n'); at != std::string::npos;
             at = packet.find('\n', at + lineEnd.size())) {
            packet.replace(at, 1, lineEnd);
        }
        return packet;
    };
    // Lines and columns start at 1. In `  <ROW RowState="x"/>` the name takes columns 8 to 15, "="
    // and the quote 16 and 17, so the x is at 18. The three line ends give the same position:
    // "\r\n" counts once and a lone "\r" counts too. The two CAF cases both expect column 30,
    // although the UTF-8 letter takes one byte more and the byte offset differs.
    const Case cases[] = {
        {"BarCode;Produto", "BarCode;", {1, 1}},
        {"\n\n   <PACKET/>", "<PACKET/>", {3, 4}},
        {lines("  <ROW RowState=\"x\"/>\n", "\n"), "x\"/>", {12, 18}},
        {lines("  <ROW RowState=\"x\"/>\n", "\r\n"), "x\"/>", {12, 18}},
        {lines("  <ROW RowState=\"x\"/>\n", "\r"), "x\"/>", {12, 18}},
        {lines("  <ROW BarCode=\"1\"/>\n  <ROW Preco=\"1,5\"/>\n", "\n"), "1,5", {13, 15}},
        // Code-page text: a byte is a character.
        {lines("  <ROW Produto=\"CAF\xC9\" Preco=\"?\"/>\n", "\n"), "?\"/>", {12, 30}},
        // UTF-8 text: a letter of two bytes is one character, the byte-order mark none.
        {"\xEF\xBB\xBF" + lines("  <ROW Produto=\"CAF\xC3\x89\" Preco=\"?\"/>\n", "\n"), "?\"/>", {12, 30}},
        {"\xEF\xBB\xBF<DATAPACKET><ROWDATA></DATAPACKET>", "<ROWDATA>", {1, 13}},
        {indented + "  <ROW Produto=\"cut", "\"cut", {12, 16}},
        {indented, "", {12, 1}},
    };
    for (const Case& c : cases) {
        const std::size_t at = c.wrong.empty() ? c.packet.size() : c.packet.rfind(c.wrong);
        ASSERT_NE(at, std::string::npos) << c.wrong;
        // Catches the error here because packetFailure() keeps just the message and the offset,
        // not the text position.
        try {
            xmlpacket::read(c.packet);
            // Without this, a packet that was wrongly accepted would pass unnoticed, as the checks
            // are all in the handler.
            ADD_FAILURE() << "read: " << c.packet;
        } catch (const DatabaseError& error) {
            EXPECT_STREQ(error.what(), "Mismatch in datapacket.");
            EXPECT_EQ(error.byteOffset(), at) << c.packet;
            // Must hold before the two checks below dereference the position.
            ASSERT_TRUE(error.textPosition()) << c.packet;
            EXPECT_EQ(error.textPosition()->line, c.position.line) << c.packet;
            EXPECT_EQ(error.textPosition()->column, c.position.column) << c.packet;
        }
    }
}

// Names and values are scanned many bytes at a step: whatever the place of the byte that ends
// or interrupts them, the result is the one a byte-by-byte reading gives.
TEST(PacketXmlTest, ScansToTheStopWhereverItFalls) {
    // The rows as the writer puts them back: the value read, independent of how it is kept.
    auto rowsWritten = [](const std::string& packet) {
        const std::string written = xmlpacket::write(xmlpacket::read(packet));
        // 9 is the length of "<ROWDATA>", so the result starts at the first row and holds no tag
        // of the container.
        const std::size_t from = written.find("<ROWDATA>") + 9;
        return written.substr(from, written.find("</ROWDATA>") - from);
    };
    const std::string utf8 = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    // Moves the stop one byte at a time. Going to 40 takes it through each position of a step of
    // up to 32 bytes and into the following one; the 20 bytes after it show that scanning resumes
    // correctly.
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string before(length, 'A');
        const std::string after(20, 'B');
        SCOPED_TRACE("stop after " + std::to_string(length) + " bytes");
        struct Case {
            std::string value;    // as in the packet
            std::string written;  // as written back
        };
        // The first case has no interruption but the closing quote, and at length 0 it is an empty
        // text, which must be written as Produto="" and not left out. &#xC9; comes back as the raw
        // byte, "\r\n" as a single blank, and an apostrophe as &apos;.
        const Case cases[] = {
            {before, before},
            {before + "&amp;" + after, before + "&amp;" + after},
            {before + "&#xC9;" + after, before + "\xC9" + after},
            {before + "\t" + after, before + " " + after},
            {before + "\r\n" + after, before + " " + after},
            {before + "'" + after, before + "&apos;" + after},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(rowsWritten(withRows("<ROW Produto=\"" + c.value + "\"/>")),
                      "<ROW Produto=\"" + c.written + "\"/>")
                << c.value;
        }
        // A byte of a UTF-8 packet above 127 is decoded to the code page.
        std::string packet = withRows("<ROW Produto=\"" + before + "\xC3\x89" + after + "\"/>");
        packet.replace(0, packet.find("  <DATAPACKET"), utf8);
        EXPECT_EQ(rowsWritten(packet), "<ROW Produto=\"" + before + "\xC9" + after + "\"/>");
        // A "<" in a value is refused where it stands.
        packet = withRows("<ROW Produto=\"" + before + "<" + after + "\"/>");
        // The search starts one past the row's own "<", so it finds the one inside the value.
        EXPECT_EQ(packetFailure([&] { xmlpacket::read(packet); }),
                  (PacketFailure{"Mismatch in datapacket.", packet.find('<', packet.find("<ROW ") + 1)}));
        // A name of any length ends where a name stop stands; one without "=" is refused there.
        const std::string name = "X" + before;
        // An attribute that no FIELD describes is skipped, so just Produto is written back. The
        // unknown name comes first: if its end were misjudged, Produto would be lost or the packet
        // refused.
        EXPECT_EQ(rowsWritten(withRows("<ROW " + name + "=\"1\" Produto=\"P\"/>")), "<ROW Produto=\"P\"/>");
        // Each stop ends the name without "=" after it.
        for (const std::string stop : {"/>", ">", " />", "\"1\"/>", "&/>"}) {
            packet = withRows("<ROW " + name + stop);
            // The 5 skips "<ROW ", which places the search right at the end of the name.
            const std::size_t at = packet.find(stop, packet.find("<ROW ") + 5 + name.size());
            // Blanks may stand between a name and its "=", so with " />" the reader passes the
            // blank and the fault is the "/" one byte later.
            EXPECT_EQ(packetFailure([&] { xmlpacket::read(packet); }),
                      (PacketFailure{"Mismatch in datapacket.", stop[0] == ' ' ? at + 1 : at}))
                << packet;
        }
    }
}

// A text cut anywhere in its last row: inside a value, the value's opening quote is at fault;
// a lone "<" or "/" at the end is; elsewhere, the end of the text, where more was needed.
TEST(PacketXmlTest, ATextCutInItsLastRowIsRefusedAtTheCut) {
    const std::string row = R"(<ROW BarCode="7891000100103" Produto="CAFE TORRADO E MOIDO 500G"/>)";
    const std::string full = withRows(row);
    const std::size_t rowAt = full.find(row);
    // Starts with the lone "<" of the row and ends one byte short of its closing ">", so no packet
    // tried here holds a complete row.
    for (std::size_t cut = rowAt + 1; cut < rowAt + row.size(); ++cut) {
        const std::string packet = full.substr(0, cut);
        // Counted from the row's start: an odd number means the cut fell inside a value.
        const std::size_t quotes =
            std::count(packet.begin() + static_cast<std::ptrdiff_t>(rowAt), packet.end(), '"');
        const bool lone = packet.back() == '<' || packet.back() == '/';
        // Cut after `<ROW BarCode="789`, one quote is open and the error is at that quote. Cut
        // after the closing quote, there are two, and the error is at the packet's end. When the
        // last byte is "<" or "/", it is one before the end.
        const std::size_t at = quotes % 2 == 1 ? packet.rfind('"') : packet.size() - (lone ? 1 : 0);
        EXPECT_EQ(packetFailure([&] { xmlpacket::read(packet); }),
                  (PacketFailure{"Mismatch in datapacket.", at}))
            << packet.substr(rowAt);
    }
}

TEST(PacketXmlTest, BindsTheTableFieldsByNameAndType) {
    // ROWDATA is empty, so the outcome depends on the field descriptions alone.
    auto packet = [](const std::string& fields) {
        return "<DATAPACKET><METADATA><FIELDS>" + fields + "</FIELDS></METADATA><ROWDATA/></DATAPACKET>";
    };
    const std::string barcode = R"(<FIELD attrname="BarCode" fieldtype="string"/>)";
    const std::string description = R"(<FIELD attrname="Produto" fieldtype="string"/>)";
    const std::string price = R"(<FIELD attrname="Preco" fieldtype="r8" SUBTYPE="Money"/>)";
    // The fields are looked for in the order BarCode, Produto, Preco, which is why an empty list
    // reports BarCode. Field names are matched with their letter case, so "barcode" is not found,
    // unlike property names such as subtype. Preco accepts r8 with or without the Money subtype,
    // but on BarCode that subtype shows in the message as Currency.
    const std::pair<std::string, std::string> cases[] = {
        {"", "CDSProdutos: Field 'BarCode' not found"},
        {description + price, "CDSProdutos: Field 'BarCode' not found"},
        {barcode + price, "CDSProdutos: Field 'Produto' not found"},
        {barcode + description, "CDSProdutos: Field 'Preco' not found"},
        {R"(<FIELD attrname="barcode" fieldtype="string"/>)" + description + price,
         "CDSProdutos: Field 'BarCode' not found"},
        {R"(<FIELD attrname="BarCode" fieldtype="i4"/>)" + description + price,
         "CDSProdutos: Type mismatch for field 'BarCode', expecting: String actual: Integer"},
        {barcode + R"(<FIELD attrname="Produto" fieldtype="string.uni"/>)" + price,
         "CDSProdutos: Type mismatch for field 'Produto', expecting: String actual: WideString"},
        {barcode + description + R"(<FIELD attrname="Preco" fieldtype="string"/>)",
         "CDSProdutos: Type mismatch for field 'Preco', expecting: Currency actual: String"},
        {barcode + description + R"(<FIELD attrname="Preco" fieldtype="dateTime"/>)",
         "CDSProdutos: Type mismatch for field 'Preco', expecting: Currency actual: DateTime"},
        {barcode + description + R"(<FIELD attrname="Preco" fieldtype="r8"/>)", "(no error)"},
        {barcode + description + price, "(no error)"},
        // A property's name in another letter case is still that property.
        {R"(<FIELD attrname="BarCode" fieldtype="r8" subtype="Money"/>)" + description + price,
         "CDSProdutos: Type mismatch for field 'BarCode', expecting: String actual: Currency"},
    };
    for (const auto& [fields, message] : cases) {
        EXPECT_EQ(errorOf(packet(fields)), message) << fields;
    }
}

// Another program writes the field properties in lower case. Read with the default width, a
// 30-character description was written back beside WIDTH="20", and that program read it cut.
TEST(PacketXmlTest, FieldWidthsAreReadInAnyLetterCaseAndNeverWrittenBelowAValue) {
    const std::string thirty(30, 'D');
    const std::string packet =
        R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
        R"(<FIELD attrname="BarCode" fieldtype="string" Width="14"/>)"
        R"(<FIELD attrname="Produto" fieldtype="string" width="40"/>)"
        R"(<FIELD attrname="Preco" fieldtype="r8" subtype="Money"/></FIELDS><PARAMS/></METADATA>)"
        R"(<ROWDATA><ROW BarCode="7891000100103" Produto=")" +
        thirty + R"(" Preco="1"/></ROWDATA></DATAPACKET>)";
    const ProductData data = xmlpacket::read(packet);
    // The packet spells the property "Width" for one field and "width" for the other, and both
    // must be recognised.
    EXPECT_EQ(data.barcodeWidth, 14u);
    EXPECT_EQ(data.descriptionWidth, 40u);
    const std::string written = xmlpacket::write(data);
    // Written in upper case whatever the source used. The widths are also not shrunk to the data:
    // 14 stays although the barcode has 13 characters, and 40 stays beside a description of 30.
    EXPECT_NE(written.find(R"(<FIELD attrname="BarCode" fieldtype="string" WIDTH="14"/>)"),
              std::string::npos);
    EXPECT_NE(written.find(R"(<FIELD attrname="Produto" fieldtype="string" WIDTH="40"/>)"),
              std::string::npos);

    // A width below the longest value held, in any version: written as wide as that value.
    ProductData narrow = data;
    narrow.barcodeWidth = 5;
    narrow.descriptionWidth = 10;
    // Its barcode has 17 characters, more than any other, so the width must come from a superseded
    // version. Its description is short, which leaves the 30 characters of the first version as
    // the longest.
    narrow.append({rowstate::kSuperseded, "12345678901234567", "short", std::nullopt});
    const std::string widened = xmlpacket::write(narrow);
    // 5 is raised to 17 and 10 to 30: exactly the longest value, not the earlier widths of 14 and
    // 40.
    EXPECT_NE(widened.find(R"(<FIELD attrname="BarCode" fieldtype="string" WIDTH="17"/>)"), std::string::npos)
        << widened;
    EXPECT_NE(widened.find(R"(<FIELD attrname="Produto" fieldtype="string" WIDTH="30"/>)"),
              std::string::npos);
    // The widened value is what the next reader sees, so the 30-character description fits its
    // declared width.
    EXPECT_EQ(xmlpacket::read(widened).descriptionWidth, 30u);
}

}  // namespace

// Found by fuzzing: of two fields with an offer's name, which one holds the offer would depend on
// where each is written, so the packet is refused, whatever the second one's type.
TEST(PacketXmlTest, AnOfferFieldNamedTwiceIsRefused) {
    const std::string fields =
        "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"BarCode\" fieldtype=\"string\" WIDTH=\"50\"/>"
        "<FIELD attrname=\"Produto\" fieldtype=\"string\" WIDTH=\"20\"/>"
        "<FIELD attrname=\"Preco\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>";
    for (const std::string& twice :
         {std::string("<FIELD attrname=\"PrecoPromocional\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
                      "<FIELD attrname=\"PrecoPromocional\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"),
          std::string("<FIELD attrname=\"Unidade\" fieldtype=\"i4\"/>"
                      "<FIELD attrname=\"Unidade\" fieldtype=\"string\" WIDTH=\"2\"/>")}) {
        const std::string packet =
            fields + twice + "</FIELDS><PARAMS/></METADATA><ROWDATA></ROWDATA></DATAPACKET>";
        EXPECT_NE(errorOf(packet).find("declared twice"), std::string::npos) << twice;
    }
}
