/*
 * Reads product packets in their binary form and checks both what is accepted and how the rest is
 * refused. Packets are built in memory from sample data, then cut short, patched at known offsets
 * or given other field descriptions before they go to the reader. Damage to the structure is
 * expected as one fixed message with the byte offset of the piece that does not fit, while a field
 * that cannot be bound gives a message naming it. Extra fields are followed further, into the XML
 * form, since what is loaded must also be writable there.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "catalogue/BinaryPacketReader.h"
#include "catalogue/DataPacketReader.h"
#include "catalogue/Errors.h"
#include "catalogue/XmlPacketWriter.h"
#include "tests/catalogue/PacketBuilder.h"
#include "tests/catalogue/PacketFailure.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/support/ErrorMessage.h"

using namespace consulta::catalogue;
using namespace consulta::testing;

namespace {

using packetbuilder::Bytes;
using packetbuilder::Field;

// Gives the message of the DatabaseError thrown while reading, or "(no error)" when the packet is
// accepted, so one comparison can cover both outcomes.
std::string errorOf(const Bytes& packet) {
    return errorMessage<DatabaseError>([&] { binarypacket::read(packet); });
}

// Also keeps the byte offset that the error reports, for tests that check where the reader
// stopped.
PacketFailure failureOf(const Bytes& packet) {
    return packetFailure([&] { binarypacket::read(packet); });
}

const std::string kMismatch = "Mismatch in datapacket.";

TEST(PacketBinaryTest, ReadsEveryVersionAndTheChangeLog) {
    ProductData data = samples::everyRule();
    // The widths are set here so that they take part in the comparison of the whole data. This
    // test goes through datapacket::read, whereas the others call binarypacket::read directly.
    data.barcodeWidth = 48;
    data.descriptionWidth = 22;
    EXPECT_EQ(datapacket::read(packetbuilder::build(data)), data);
    EXPECT_EQ(datapacket::read(packetbuilder::build(ProductData{})), ProductData{});
}

TEST(PacketBinaryTest, EveryTruncationIsRefusedCleanly) {
    Bytes packet = packetbuilder::build(samples::everyRule());
    // Covers every length from the empty packet to one byte short of the whole, so each piece of
    // the format is cut at each of its bytes.
    for (std::size_t size = 0; size < packet.size(); ++size) {
        Bytes cut(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(size));
        const PacketFailure failure = failureOf(cut);
        EXPECT_EQ(failure.message, kMismatch) << size;
        // The piece that runs past the end starts before it.
        ASSERT_TRUE(failure.byteOffset.has_value()) << size;
        EXPECT_LE(*failure.byteOffset, size);
    }
}

TEST(PacketBinaryTest, RefusesBadHeadersAndCounts) {
    const Bytes good = packetbuilder::build(samples::everyRule());
    // Copies the good packet and overwrites size bytes at offset with value, lowest byte first.
    // For example, 0xFFFFFFF0 over 4 bytes is written as F0 FF FF FF.
    auto patched = [&](std::size_t offset, std::uint64_t value, std::size_t size) {
        Bytes bytes = good;
        for (std::size_t i = 0; i < size; ++i) {
            bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint64_t value;
        std::size_t size;
        std::size_t errorAt;  // the header number the error names
    };
    const std::size_t end = good.size();
    // The number named need not be the one patched: 3 written at 18 is reported at 22, and too
    // many versions at 14 is reported at the end of the packet, where the next version would have
    // to start.
    const Case cases[] = {
        {"magic", 0, 0x00, 1, 0},
        {"major version", 4, 4, 2, 4},
        {"minor version", 6, 4, 2, 6},
        {"header length", 8, 23, 4, 8},
        {"header beyond the end", 8, 0xFFFFFFF0, 4, 8},
        {"no descriptions", 18, 0, 4, 18},
        {"row offset inside the descriptions", 18, 3, 4, 22},
        // More versions than stored: the next one runs past the end.
        {"versions", 14, 0xFFFFFFFF, 4, end},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf(patched(c.offset, c.value, c.size)), (PacketFailure{kMismatch, c.errorAt}))
            << c.what;
    }
    // More fields than described: what follows is read as descriptions until something does not fit.
    EXPECT_EQ(errorOf(patched(12, 0xFFFF, 2)), kMismatch);
    // Major version 3 is still read, while 4 is refused in the table above.
    EXPECT_EQ(errorOf(patched(4, 3, 2)), "(no error)");
    // Fewer versions than stored: the rest is ignored.
    EXPECT_EQ(binarypacket::read(patched(14, 2, 4)).versions.size(), 2u);

    ProductData oneEntry;
    oneEntry.changeLog = {{1, 0, 4}};
    Bytes log = packetbuilder::build(oneEntry);
    // The change log closes the packet, so its count is found from the end. The assertion below
    // confirms the place before anything is patched.
    std::size_t countAt = log.size() - 16;  // the element count before the three numbers
    ASSERT_EQ(log[countAt], 3);
    // 2 and 4 do not make whole entries of three numbers. 0xFF does, 85 of them, but they would
    // run past the end. In each case the error names the count itself.
    for (std::uint8_t count : {2, 4, 0xFF}) {
        log[countAt] = count;
        EXPECT_EQ(failureOf(log), (PacketFailure{kMismatch, countAt})) << int{count};
    }
}

// The XML form has no text for them: a loaded one would be written into a product file that
// the next start could not read.
TEST(PacketBinaryTest, RefusesPricesThatAreNotNumbers) {
    for (double price : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        ProductData data;
        data.append({4, "789", "CAFE", price});
        const Bytes packet = packetbuilder::build(data);
        // With one version and no change log, the price is the last thing in the packet and takes
        // its final eight bytes.
        const std::size_t priceAt = packet.size() - 8;
        EXPECT_EQ(failureOf(packet), (PacketFailure{kMismatch, priceAt})) << price;
    }
}

TEST(PacketBinaryTest, BindsTheTableFieldsByNameAndType) {
    using packetbuilder::Field;
    ProductData data = samples::everyRule();
    auto fields = packetbuilder::standardFields(data);
    // Replaces one of the standard fields, 0 for BarCode, 1 for Produto and 2 for Preco, and
    // returns the error of reading the result. The captured fields are copied, so each check
    // starts from the standard set.
    auto with = [&](std::size_t index, Field field) {
        auto changed = fields;
        changed[index] = std::move(field);
        return errorOf(packetbuilder::build(data, changed));
    };
    EXPECT_EQ(with(0, {"Codigo", 0x00490001, {}}), "CDSProdutos: Field 'BarCode' not found");
    // A binding error belongs to the packet as a whole, not to a place in it.
    EXPECT_EQ(packetFailure([&] {
                  auto missing = fields;
                  missing[0].name = "Codigo";
                  binarypacket::read(packetbuilder::build(data, missing));
              }),
              (PacketFailure{"CDSProdutos: Field 'BarCode' not found", std::nullopt}));
    EXPECT_EQ(with(1, {"Produto", 0x00020002, {}}),
              "CDSProdutos: Type mismatch for field 'Produto', expecting: String actual: Integer");
    EXPECT_EQ(with(2, {"Preco", 0x00490001, {}}),
              "CDSProdutos: Type mismatch for field 'Preco', expecting: Currency actual: String");
    // A type the reader has no name for is shown in the message as its hexadecimal number.
    EXPECT_EQ(with(2, {"Preco", 0x00010004, {}}),
              "CDSProdutos: Type mismatch for field 'Preco', expecting: Currency actual: 0x00010004");
    EXPECT_EQ(with(2, {"Preco", 0x00040008, {}}), "(no error)");  // plain floating point
    EXPECT_EQ(with(2, {"Preco", 0x00060004, {}}),
              "CDSProdutos: Type mismatch for field 'Preco', expecting: Currency actual: 0x00060004");
    // A property's name in another letter case is still that property.
    Bytes lowerCaseMoney;
    packetbuilder::putText(lowerCaseMoney, "subtype");
    packetbuilder::put(lowerCaseMoney, 0x00490002, 4);
    // The explicit length of 6 keeps the closing zero byte, which a view made from the plain
    // literal would leave out.
    packetbuilder::putText(lowerCaseMoney, std::string_view("Money\0", 6), 2);
    // The message calls the field Currency, which shows that the lower-case "subtype" was
    // recognised.
    EXPECT_EQ(with(0, {"BarCode", 0x00040008, lowerCaseMoney, 1}),
              "CDSProdutos: Type mismatch for field 'BarCode', expecting: String actual: Currency");
}

TEST(PacketBinaryTest, FieldWidthsAreReadInAnyLetterCase) {
    ProductData data = samples::everyRule();
    auto fields = packetbuilder::standardFields(data);
    Bytes lowerCaseWidth;
    packetbuilder::putText(lowerCaseWidth, "width");
    // The property is its name, then its type, here an unsigned two-byte number, then the value 40
    // in two bytes.
    packetbuilder::put(lowerCaseWidth, 0x00020002, 4);
    packetbuilder::put(lowerCaseWidth, 40, 2);
    fields[1].properties = lowerCaseWidth;
    EXPECT_EQ(binarypacket::read(packetbuilder::build(data, fields)).descriptionWidth, 40u);
}

Bytes littleEndian(std::uint64_t value, std::size_t size) {
    Bytes out;
    packetbuilder::put(out, value, size);
    return out;
}

Bytes text(std::string_view value) {
    Bytes out;
    packetbuilder::putText(out, value);
    return out;
}

// The binary form of tests/data/xml-packet-extra-fields: read, then written in the XML form,
// it gives the same bytes as the XML packet does.
TEST(PacketBinaryTest, ExtraFieldsAreKeptAndWrittenInTheXmlForm) {
    ProductData data = samples::withExtraFields();
    auto fields = packetbuilder::standardFields(data);
    const std::string note = "1'5 kg & <novo>";
    Field stock{"Estoque", 0x00010004, {}, 0, 0x0014};  // a signed 32-bit number, required
    // One value per version, in version order, with nullopt for a version that has none. The cast
    // turns -3 into its two's complement bytes, FD FF FF FF, which the reader must take as signed.
    stock.values = {littleEndian(12, 4), littleEndian(static_cast<std::uint32_t>(-3), 4), littleEndian(12, 4),
                    std::nullopt};
    Field notes{"Obs", 0x00490001, packetbuilder::widthProperty(30), 1};
    // An empty text and a missing value are different things and must stay so through reading and
    // writing.
    notes.values = {text(note), text(""), text(note), std::nullopt};
    // One extra field goes between the table's own fields and the other after them, so the reader
    // has to follow the described order and cannot assume that the extra fields come last.
    fields.insert(fields.begin() + 1, stock);
    fields.push_back(notes);
    const ProductData read = binarypacket::read(packetbuilder::build(data, fields));
    EXPECT_EQ(read, data);
    EXPECT_EQ(xmlpacket::write(read),
              samples::readFile(std::string(CP_TEST_DATA_DIR) + "/xml-packet-extra-fields/DBProdutos.xml"));
}

// Types the XML form is written with here: whole numbers of each size and sign, floating
// point, texts of each length size. Others, and a name that cannot stand in a row, are
// refused at once, rather than lost at the first save.
TEST(PacketBinaryTest, ExtraFieldsOfEveryWrittenTypeAndTheRefusedOnes) {
    ProductData data;
    // A single version, so each extra field below needs exactly one value.
    data.append({4, "1", "A", 1.0});
    auto with = [&](Field extra) {
        auto fields = packetbuilder::standardFields(data);
        fields.push_back(std::move(extra));
        return binarypacket::read(packetbuilder::build(data, fields));
    };
    struct Case {
        std::uint32_t type;
        Bytes value;
        std::string fieldtype;
        std::string text;
    };
    // The same eight bytes serve two cases: read as signed they are -1, read as unsigned
    // 18446744073709551615.
    Bytes minusOne(8, 0xFF);
    // The values sit at the edges where sign and size matter: the byte 0x80 is -128 as i1, and
    // 0x3FF8000000000000 is the bit pattern of 1.5. In the last case the two-byte length of 3
    // counts the closing zero, which is not part of the text "ab".
    const Case cases[] = {
        {0x00010001, littleEndian(0x80, 1), "i1", "-128"},
        {0x00010002, littleEndian(0x8000, 2), "i2", "-32768"},
        {0x00010004, littleEndian(7, 4), "i4", "7"},
        {0x00010008, minusOne, "i8", "-1"},
        {0x00020001, littleEndian(255, 1), "ui1", "255"},
        {0x00020002, littleEndian(65535, 2), "ui2", "65535"},
        {0x00020004, littleEndian(4000000000, 4), "ui4", "4000000000"},
        {0x00020008, minusOne, "ui8", "18446744073709551615"},
        {0x00040008, littleEndian(0x3FF8000000000000, 8), "r8", "1.5"},
        {0x00490002, Bytes{3, 0, 'a', 'b', 0}, "string", "ab"},
    };
    for (const Case& c : cases) {
        Field extra{"Extra", c.type, {}};
        extra.values = {c.value};
        const ProductData read = with(extra);
        ASSERT_EQ(read.extraFields.size(), 1u) << c.fieldtype;
        EXPECT_EQ(read.extraFields[0].attributes, (std::vector<std::pair<std::string, std::string>>{
                                                      {"attrname", "Extra"}, {"fieldtype", c.fieldtype}}));
        EXPECT_EQ(read.extraValues, std::vector<std::optional<std::string>>{c.text}) << c.fieldtype;
    }
    auto refusal = [&](Field extra) { return errorMessage<DatabaseError>([&] { with(std::move(extra)); }); };
    // Three reasons to refuse: a type with no written form here, then a name containing a space,
    // then a name that one of the table's own fields already has. In the last two the type itself
    // is one of those accepted above.
    EXPECT_EQ(refusal(Field{"Validade", 0x00060004, {}}),
              "CDSProdutos: Field 'Validade' cannot be kept in the product file");
    EXPECT_EQ(refusal(Field{"Qtd Loja", 0x00010004, {}}),
              "CDSProdutos: Field 'Qtd Loja' cannot be kept in the product file");
    EXPECT_EQ(refusal(Field{"Preco", 0x00040008, {}}),
              "CDSProdutos: Field 'Preco' cannot be kept in the product file");
}

}  // namespace
