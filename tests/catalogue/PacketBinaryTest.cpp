#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "BinaryPacketReader.h"
#include "DataPacketReader.h"
#include "ErrorMessage.h"
#include "Errors.h"
#include "PacketBuilder.h"
#include "PacketFailure.h"
#include "PacketSamples.h"

using namespace consulta::catalogue;
using namespace consulta::testing;

namespace {

using packetbuilder::Bytes;

std::string errorOf(const Bytes& packet) {
    return errorMessage<DatabaseError>([&] { binarypacket::read(packet); });
}

PacketFailure failureOf(const Bytes& packet) {
    return packetFailure([&] { binarypacket::read(packet); });
}

const std::string kMismatch = "Mismatch in datapacket.";

TEST(PacketBinaryTest, ReadsEveryVersionAndTheChangeLog) {
    ProductData data = samples::everyRule();
    data.barcodeWidth = 48;
    data.descriptionWidth = 22;
    EXPECT_EQ(datapacket::read(packetbuilder::build(data)), data);
    EXPECT_EQ(datapacket::read(packetbuilder::build(ProductData{})), ProductData{});
}

TEST(PacketBinaryTest, EveryTruncationIsRefusedCleanly) {
    Bytes packet = packetbuilder::build(samples::everyRule());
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
    EXPECT_EQ(errorOf(patched(4, 3, 2)), "(no error)");
    // Fewer versions than stored: the rest is ignored.
    EXPECT_EQ(binarypacket::read(patched(14, 2, 4)).versions.size(), 2u);

    ProductData oneEntry;
    oneEntry.changeLog = {{1, 0, 4}};
    Bytes log = packetbuilder::build(oneEntry);
    std::size_t countAt = log.size() - 16;  // the element count before the three numbers
    ASSERT_EQ(log[countAt], 3);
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
        data.versions.push_back({4, "789", "CAFE", price});
        const Bytes packet = packetbuilder::build(data);
        const std::size_t priceAt = packet.size() - 8;
        EXPECT_EQ(failureOf(packet), (PacketFailure{kMismatch, priceAt})) << price;
    }
}

TEST(PacketBinaryTest, BindsTheTableFieldsByNameAndType) {
    using packetbuilder::Field;
    ProductData data = samples::everyRule();
    auto fields = packetbuilder::standardFields(data);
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
    EXPECT_EQ(with(2, {"Preco", 0x00010004, {}}),
              "CDSProdutos: Type mismatch for field 'Preco', expecting: Currency actual: 0x00010004");
    EXPECT_EQ(with(2, {"Preco", 0x00040008, {}}), "(no error)");  // plain floating point

    // A field the table lacks is stepped over, wherever it stands.
    auto extra = fields;
    extra.insert(extra.begin() + 1, Field{"Estoque", 0x00020002, {}});
    extra.push_back(Field{"Obs", 0x00490002, {}});
    EXPECT_EQ(binarypacket::read(packetbuilder::build(data, extra)), data);
}

}  // namespace
