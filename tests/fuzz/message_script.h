// The builder target's MESSAGES.TXT, written compactly: a script whose lines (each up to and
// including its LF) are copied as they are, except the lines that begin with the byte 0xFF:
//
//   0xFF 'R' k [',' m]   the last m lines written so far (1 when m is not given) again, k times
//   0xFF 'B' c k         k copies of the byte c, with no line end: the next line continues them
//
// (the directive's own LF is not written). A line is what ends with an LF; the piece after the
// last LF counts as a line too. So a few bytes stand for the texts that reach the builder's
// limits: a message of 32767 blocks, a packet of more than 32767 records, a line of more than
// 32767 characters. Any MESSAGES.TXT without 0xFF at a line start is its own script.
//
// The structure-aware mutation works on the script as messages: eight header lines, then text
// lines, with "repeat line k times" steps, and numbers near the 16-bit limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace message_script {

// Expansion stops at this many bytes: room for a message of 32767 records and a little more.
inline constexpr std::size_t expansionLimit = std::size_t{5} << 20;

std::string expand(std::string_view script);

// A byte-level mutation of a buffer in place (libFuzzer's): the new size, at most `maxSize`.
using ByteMutator = std::function<std::size_t(std::uint8_t* data, std::size_t size, std::size_t maxSize)>;

// One structure-aware step on the script: a message inserted (its header, a line count, a few
// lines and a repeat), a repeat or a byte run inserted, a number line or a repeat count set near
// a limit, lines duplicated or deleted, or one line or the whole script mutated byte by byte.
std::string mutate(std::string_view script, std::minstd_rand& random, const ByteMutator& mutateBytes);

}  // namespace message_script
