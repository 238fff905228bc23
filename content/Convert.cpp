// Locale-independent number conversions for content files.
#include "Convert.h"

#include <charconv>
#include <system_error>

namespace {

// Compares with the ASCII digits directly, so neither the locale nor a negative char value
// matters.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Gives 0 to 15 for either letter case, for example 11 for 'b', and -1 for other characters.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// Checks the whole syntax by hand before converting, because from_chars alone would also take
// words such as "inf" and "nan". Blanks are refused, and value is left alone on failure.
bool ParseDecimalReal(std::string_view text, double& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < n && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on either side of the point are enough: ".5" and "5." pass, while "." and "-" fail
    // here. It also guarantees that text[0] exists below.
    if (digits == 0) {
        return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < n && IsDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (exponentDigits == 0) {
            return false;
        }
    }
    if (i != n) {
        return false;
    }
    // from_chars takes no leading "+"; the syntax is already checked above.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + n;
    double result = 0;
    const auto [ptr, ec] = std::from_chars(first, last, result, std::chars_format::general);
    // Catches what the syntax check cannot, such as "1e999", which is out of range for a double.
    if (ec != std::errc() || ptr != last) {
        return false;
    }
    value = result;
    return true;
}

// Strict form: an optional sign and decimal digits, without blanks or prefixes. Like the other
// parsers it writes value only on success.
bool ParseDecimalInt32(std::string_view text, std::int32_t& value) {
    if (text.empty()) {
        return false;
    }
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) {
        return false;
    }
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) {
            return false;
        }
        magnitude = magnitude * 10 + (text[i] - '0');
        // Allows one more than the largest positive value, since "-2147483648" needs it; the
        // unsigned "2147483648" is refused after the loop. Stopping here also keeps long inputs
        // from overflowing the 64-bit sum.
        if (magnitude > 2147483648LL) {
            return false;
        }
    }
    const std::int64_t result = negative ? -magnitude : magnitude;
    if (result > 2147483647LL || result < -2147483648LL) {
        return false;
    }
    value = static_cast<std::int32_t>(result);
    return true;
}

// Accepts more than ParseDecimalInt32: leading blanks and, after the sign, a hexadecimal prefix
// "$", "x" or "0x". Trailing blanks are refused.
bool ParseRuntimeInt32(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Refuses empty text as well as a sign or prefix with nothing behind it.
    if (i == n) {
        return false;
    }
    std::uint64_t magnitude = 0;
    if (hex) {
        for (; i < n; ++i) {
            const int digit = HexValue(text[i]);
            if (digit < 0) {
                return false;
            }
            magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
            if (magnitude > 0xFFFFFFFFull) {
                return false;
            }
        }
        // Hexadecimal text is a 32-bit pattern, not a magnitude: "$FFFFFFFF" gives -1. A minus
        // sign negates modulo 2^32, so "-$1" gives -1 too.
        std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
        if (negative) {
            bits = 0u - bits;
        }
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    for (; i < n; ++i) {
        if (!IsDigit(text[i])) {
            return false;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude > 2147483648ull) {
            return false;
        }
    }
    if (!negative && magnitude > 2147483647ull) {
        return false;
    }
    // Negates in 64 bits, because 2147483648 does not fit in 32 signed bits before it becomes
    // negative.
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return true;
}

// Wraps ParseRuntimeInt32 for callers that want an exception, which carries the refused text.
std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!ParseRuntimeInt32(text, value)) {
        throw EConvertError(std::string(text));
    }
    return value;
}
