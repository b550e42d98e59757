#include "catalogue/FileMoney.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace consulta::catalogue;

TEST(FileMoneyTest, FileMoneyIsPercent16gWithAPoint) {
    const std::pair<double, std::string> cases[] = {
        {3.5, "3.5"},    {10, "10"},      {0.99, "0.99"}, {2.675, "2.675"},   {1234.5, "1234.5"},
        {12.9, "12.9"},  {0, "0"},        {-2.5, "-2.5"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.3333333333333333"},
        {1e16, "1e+16"}, {1e-5, "1e-05"},
    };
    for (const auto& [value, text] : cases) {
        ASSERT_EQ(numbertext::fileMoney(value), text) << value;
    }
    // What is written reads back to the same value for prices a shop holds.
    for (double v : {3.5, 0.99, 2.675, 12.9, 1234.5, 0.01, 99999.99}) {
        ASSERT_EQ(numbertext::parseFileMoney(numbertext::fileMoney(v)), v);
    }
    ASSERT_EQ(numbertext::parseFileMoney("1e+16"), 1e16);
    for (const char* bad : {"", "3,5", " 3.5", "3.5 ", "inf", "nan", "1e999", "x"}) {
        ASSERT_FALSE(numbertext::parseFileMoney(bad).has_value()) << bad;
    }
}

// Whatever the writer gives reads back, and reading then writing again gives the same text: the
// file is stable after one save, also where 16 digits cannot hold every bit of the value.
TEST(FileMoneyTest, EverythingWrittenReadsBack) {
    using limits = std::numeric_limits<double>;
    const double values[] = {limits::max(),
                             -limits::max(),
                             std::nextafter(limits::max(), 0.0),
                             limits::min(),
                             -limits::min(),
                             limits::denorm_min(),
                             -limits::denorm_min(),
                             std::nextafter(limits::min(), 0.0),  // the largest subnormal
                             1e-310,
                             -0.0,
                             0.0};
    for (double v : values) {
        const std::string written = numbertext::fileMoney(v);
        const auto read = numbertext::parseFileMoney(written);
        ASSERT_TRUE(read.has_value()) << written;
        EXPECT_EQ(numbertext::fileMoney(*read), written);
        EXPECT_EQ(std::signbit(*read), std::signbit(v)) << written;
    }
    // Where 16 digits name the value exactly, it comes back exactly.
    EXPECT_EQ(numbertext::parseFileMoney("1.797693134862316e+308"), limits::max());
    EXPECT_EQ(numbertext::parseFileMoney("-1.797693134862316e+308"), -limits::max());
    EXPECT_EQ(numbertext::parseFileMoney("4.940656458412465e-324"), limits::denorm_min());
    // Only the largest value's own rounding is taken back into range.
    EXPECT_FALSE(numbertext::parseFileMoney("1.797693134862317e+308").has_value());
    EXPECT_FALSE(numbertext::parseFileMoney("1.8e308").has_value());
}

// A leading plus, as the editor and the import take it.
TEST(FileMoneyTest, FileMoneyTakesAPlusSign) {
    EXPECT_EQ(numbertext::parseFileMoney("+1"), 1.0);
    EXPECT_EQ(numbertext::parseFileMoney("+3.5"), 3.5);
    EXPECT_EQ(numbertext::parseFileMoney("+1.5e2"), 150.0);
    EXPECT_EQ(numbertext::parseFileMoney("+12345678901234567"), 12345678901234567.0);
    for (const char* bad : {"+", "++1", "+-1", "-+1", "+ 1", "+inf"}) {
        EXPECT_FALSE(numbertext::parseFileMoney(bad).has_value()) << bad;
    }
}

// The written form is computed apart from the library for the usual magnitudes; the library's
// own %.16g conversion is the reference for every kind of value.
TEST(FileMoneyTest, FileMoneyAgreesWithTheGeneralConversion) {
    std::vector<double> values;
    for (int exponent = -6; exponent <= 17; ++exponent) {
        const double power = std::pow(10.0, exponent);
        for (double v : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300)}) {
            values.push_back(v);
        }
    }
    // Exact ties at the 17th digit, the largest 16-digit values, and the smallest magnitudes.
    for (double v : {1234567890123456.5, 0.5, 9999999999999998.0, 999999999999999.94, 9.999999999999999e-5,
                     0.00010000000000000002, 5e-324, std::numeric_limits<double>::max(), -0.0}) {
        values.push_back(v);
    }
    // Whole cents and their neighbours: near powers of ten, near the top of the range, and one
    // unit away, where the 16th digit decides.
    for (double cents : {1.0, 9.0, 10.0, 99.0, 100.0, 995.0, 999.0, 1000.0, 99999.0, 100000.0, 999999999999.0,
                         1e12, 99999999999999.0, 1e14, 999999999999999.0, 1e15}) {
        for (double v : {cents / 100, std::nextafter(cents / 100, 0.0), std::nextafter(cents / 100, 1e300),
                         std::nextafter(std::nextafter(cents / 100, 0.0), 0.0), -cents / 100}) {
            values.push_back(v);
        }
    }
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 200'000; ++i) {
        const double cents = static_cast<double>(random() % 10'000'000'000'000'000);
        values.push_back(cents / 100);
        values.push_back(std::nextafter(cents / 100, 0.0));
        values.push_back(std::nextafter(cents / 100, 1e300));
        values.push_back(cents / 100 + 1e-9);
    }
    for (int i = 0; i < 200'000; ++i) {
        std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        const double scale = std::pow(10.0, static_cast<int>(random() % 24) - 6);
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), -53) * scale);
        values.push_back(static_cast<double>(random() % 100'000'000) / 100);
        values.push_back(-static_cast<double>(random() % 100'000'000) / 1000);
    }
    for (double v : values) {
        char expected[64];
        const auto res =
            std::to_chars(expected, expected + sizeof expected, v, std::chars_format::general, 16);
        char written[numbertext::kFileMoneyMaxSize];
        char* end = numbertext::writeFileMoney(written, v);
        ASSERT_EQ(std::string(written, end), std::string(expected, res.ptr)) << v;
    }
}

// Short decimals are read apart from the library; its correctly rounded reading is the reference.
TEST(FileMoneyTest, ParseFileMoneyAgreesWithTheLibrary) {
    std::vector<std::string> texts = {"0",
                                      "-0",
                                      "007",
                                      "0.1",
                                      ".5",
                                      "5.",
                                      "-.5",
                                      "1.2.3",
                                      "-",
                                      ".",
                                      "--1",
                                      "123456789012345",
                                      "1234567890123456",
                                      "0.000000000000001",
                                      "9007199254740993",
                                      "1e2",
                                      "12.90",
                                      "-12.9"};
    std::mt19937_64 random(77);
    for (int i = 0; i < 200'000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        const int digits = static_cast<int>(random() % 19) + 1;
        const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0) {
                text += '.';
            }
            text += static_cast<char>('0' + random() % 10);
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double expected = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), expected);
        const bool valid = res.ec == std::errc() && res.ptr == text.data() + text.size();
        const auto parsed = numbertext::parseFileMoney(text);
        ASSERT_EQ(parsed.has_value(), valid) << text;
        if (valid) {
            ASSERT_EQ(*parsed, expected) << text;
            ASSERT_EQ(std::signbit(*parsed), std::signbit(expected)) << text;
        }
    }
}
