// Locale-independent number conversions for content files: "." is the decimal separator
// whatever the user's locale.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// A plain decimal number, the whole text: optional sign, digits with an optional fraction after
// ".", an optional exponent after "E" or "e". At least one digit before the exponent. No
// blanks, no "inf", "nan" or hexadecimal forms. False when the text is not such a number or its
// value does not fit a double.
bool ParseDecimalReal(std::string_view text, double& value);

// A signed decimal integer that fits 32 bits, the whole text: optional sign and digits.
bool ParseDecimalInt32(std::string_view text, std::int32_t& value);

// The run time's string-to-integer conversion: optional leading spaces, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Hexadecimal values
// take all 32 bits (FFFFFFFF is -1). False for anything else, the empty text included.
bool ParseRuntimeInt32(std::string_view text, std::int32_t& value);

// The conversion error of ParseRuntimeInt32: "'%s' is not a valid integer value".
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& text)
        : std::runtime_error("'" + text + "' is not a valid integer value") {}
};

// ParseRuntimeInt32 that raises EConvertError.
std::int32_t StrToInt(std::string_view text);
