// The MapInfo charsets a table or pair may declare, and the byte rule of
// each: which bytes lead a double-byte character and which may follow one.
// Every rule that splits, cuts or cleans text follows the charset's rule,
// so that a character is never split and a trail byte (which can be "\",
// "|" or a letter) is never taken for a character of its own.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace pointwright::mapinfo {

// Single-byte charsets, and the four double-byte code pages. A byte rule
// is the code page's structure (lead and trail byte ranges), not the set
// of pairs assigned to characters: a splitter must keep an unassigned pair
// together as well.
enum class ByteRule { kSingle, kCp932, kCp936, kCp949, kCp950 };

struct Charset {
    std::string_view name;  // MapInfo's spelling, e.g. "WindowsLatin1"
    ByteRule rule;
    int codePage;                // Windows code page (1252, 936, 28591 ...); 0 for Neutral
    std::string_view iconvName;  // "CP1252", "ISO-8859-1" ...; empty where bytes pass unchanged
};

// The charset named name (matched without regard to ASCII case, as readers
// match it), or nullptr when it is unknown or not supported.
const Charset *FindCharset(std::string_view name);
// Every supported charset, in table order.
std::span<const Charset> Charsets();
// WindowsSimpChinese, what an export declares unless told otherwise.
const Charset &DefaultCharset();

// Whether byte may start a double-byte character (never for kSingle).
bool IsLeadByte(ByteRule rule, unsigned char byte);
// Whether byte may be the second byte of a double-byte character.
bool IsTrailByte(ByteRule rule, unsigned char byte);
// Bytes of the character starting at text[at]: 2 for a lead byte followed
// by a trail byte, else 1 (a lead byte without its trail stands alone).
// at must be below text.size().
std::size_t CharacterLength(ByteRule rule, std::string_view text, std::size_t at);
// Length of the longest prefix of text of at most maxBytes bytes that
// splits no character.
std::size_t CutLength(ByteRule rule, std::string_view text, std::size_t maxBytes);

}  // namespace pointwright::mapinfo
