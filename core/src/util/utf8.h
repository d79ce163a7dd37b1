// UTF-8 decoding and encoding (invalid input becomes U+FFFD) and UTF-16 conversion for the
// Win32 boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanel::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one code point at text[pos] and advances pos. Ill-formed sequences (overlong forms,
// surrogates, values past U+10FFFF, truncated sequences) yield U+FFFD and consume the maximal
// ill-formed subpart, as the Unicode standard recommends.
char32_t decode_next(std::string_view text, std::size_t& pos);

std::u32string decode(std::string_view text);
void append(std::string& out, char32_t cp);
std::string encode(std::u32string_view text);
std::string encode(char32_t cp);

bool is_valid(std::string_view text);

// The first n code points of the text (all of it when shorter); the cut never splits a sequence.
std::string_view first_code_points(std::string_view text, std::size_t n);
// Returns the text with every ill-formed sequence replaced by U+FFFD.
std::string sanitize(std::string_view text);

// UTF-16 (unpaired surrogates become U+FFFD in either direction).
std::u16string to_utf16(std::string_view text);
std::string from_utf16(std::u16string_view text);
// wchar_t is UTF-16 on Windows; on Linux it is UTF-32 and these are used only by tests.
std::wstring to_wide(std::string_view text);
std::string from_wide(std::wstring_view text);
// Whether a UTF-16 text holds only well-formed surrogate pairs.
bool is_valid_utf16(std::u16string_view text);

}  // namespace corvanel::utf8
