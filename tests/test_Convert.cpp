// Number conversions: the forms content files may use, and the ones they may not.
#include "Convert.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <clocale>

// The whole text must be one number, with no blanks, second sign or other leftovers. Digits may be
// missing on one side of the point but not on both, an exponent needs at least one digit, and a
// value beyond the range of double is refused instead of becoming infinite.
TEST(ParseDecimalReal, AcceptsPlainDecimalsOnly) {
    struct Case {
        const char* Text;
        bool Ok;
        double Value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5}, {"-2e1", true, -20}, {".25", true, 0.25}, {"+3", true, 3},
        {"5.", true, 5},    {"1E+2", true, 100}, {"", false, 0},      {"-", false, 0},
        {".", false, 0},    {"1,5", false, 0},   {"inf", false, 0},   {"nan", false, 0},
        {"0x10", false, 0}, {" 1", false, 0},    {"1 ", false, 0},    {"1e", false, 0},
        {"1e+", false, 0},  {"1-2", false, 0},   {"1e999", false, 0}, {"--1", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects this start value, so a call that reports success without storing a
        // result is caught.
        double value = -12345;
        EXPECT_EQ(ParseDecimalReal(c.Text, value), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_DOUBLE_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST(ParseDecimalReal, IgnoresTheUsersLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer from setlocale may be overwritten by the next call, so the name is copied before
    // the locale changes.
    const std::string saved = previous ? previous : "C";
    // German writes a comma for the decimal point, which a parser built on the C locale would
    // follow. Where that locale is not installed, "C" gives a known state.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        std::setlocale(LC_NUMERIC, "C");
    }
    double value = 0;
    EXPECT_TRUE(ParseDecimalReal("1.25", value));
    EXPECT_DOUBLE_EQ(value, 1.25);
    EXPECT_FALSE(ParseDecimalReal("1,25", value));
    // The locale belongs to the whole process, so it must be put back for later tests. The checks
    // above are EXPECT, not ASSERT, so that this line is reached even when they fail.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Both ends of the 32-bit range are accepted and one past the upper end is not. The twenty nines
// do not fit 64 bits either, so parsing into a wider integer and comparing afterwards is not
// enough without its own overflow check.
TEST(ParseDecimalInt32, RangeAndForm) {
    struct Case {
        const char* Text;
        bool Ok;
        std::int32_t Value;
    };
    const Case cases[] = {
        {"12", true, 12},
        {"-7", true, -7},
        {"+3", true, 3},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"1-2", false, 0},
        {"", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(ParseDecimalInt32(c.Text, value), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

// Looser than ParseDecimalInt32: leading spaces and the hexadecimal prefixes $, x and 0x are
// taken, with the sign before the prefix. Tabs and trailing blanks are still refused. Hexadecimal
// fills all 32 bits, so $FFFFFFFF is -1, while decimal 2147483648 is out of range.
TEST(StrToInt, RuntimeConversionRules) {
    struct Case {
        const char* Text;
        bool Ok;
        std::int32_t Value;
    };
    const Case cases[] = {
        {"0", true, 0},           {"  42", true, 42},
        {"-1", true, -1},         {"+1", true, 1},
        {"$1F", true, 31},        {"x10", true, 16},
        {"X10", true, 16},        {"0x10", true, 16},
        {"0X10", true, 16},       {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},  {"", false, 0},
        {"   ", false, 0},        {"1 ", false, 0},
        {"\t1", false, 0},        {"1.0", false, 0},
        {"abc", false, 0},        {"$", false, 0},
        {"0x", false, 0},         {"$100000000", false, 0},
        {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN},
    };
    for (const auto& c : cases) {
        if (c.Ok) {
            EXPECT_EQ(StrToInt(c.Text), c.Value) << c.Text;
        } else {
            EXPECT_THROW(StrToInt(c.Text), EConvertError) << c.Text;
        }
    }
}

TEST(StrToInt, ErrorNamesTheText) {
    try {
        StrToInt("1a");
        // Reached only if nothing was thrown.
        FAIL();
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'1a' is not a valid integer value");
    }
}

TEST(TMemoryStream, ReadPeekSeekWrite) {
    TMemoryStream stream;
    stream.Write("abc", 3);
    EXPECT_EQ(stream.Position(), 3u);
    stream.Seek(0);
    std::uint8_t byte = 0;
    // Peeking must leave the position alone: the read after it returns the same byte, and two of
    // the three bytes remain for the block read.
    ASSERT_TRUE(stream.PeekByte(byte));
    EXPECT_EQ(byte, 'a');
    ASSERT_TRUE(stream.ReadByte(byte));
    // The zeros end the two bytes read as a string for the comparison below.
    char rest[8] = {};
    EXPECT_EQ(stream.Read(rest, sizeof rest), 2u);
    EXPECT_STREQ(rest, "bc");
    EXPECT_FALSE(stream.ReadByte(byte));
    // Seeking past the end stops at the end, here 3.
    stream.Seek(100);
    EXPECT_EQ(stream.Position(), 3u);
}
