// Helpers shared by the files of the segment module only.
#pragma once

#include <cstdint>
#include <string_view>

// The value of a decimal number at the start of `text` (leading blanks, an
// optional sign, digits; 0 when there are none), held at the 32-bit limits.
// Numbers of the line state keep the low 16 bits of it.
int32_t decimal_value(std::string_view text);
