// SHA-256 (FIPS 180-4), for the games' fingerprints.
//
// Written here rather than taken from a library because the fingerprint is
// computed wherever the program runs: on Linux, in the Windows build (mingw)
// and in the WebAssembly page, and no one Debian library is built for all
// three without a cross-build of its own. The tests check it against the
// FIPS 180 test vectors and against the message lengths around a block's
// padding boundary.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

struct Sha256 {
  std::array<std::uint32_t, 8> state{0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                     0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  std::array<std::uint8_t, 64> block{};  // the bytes of the block being filled
  std::uint64_t length = 0;              // bytes added so far
};

// Adds `bytes` to the message.
void AddToSha256(Sha256& hash, std::string_view bytes);

// The digest of the message added so far, as 64 lower-case hex digits.
// Ends the message: `hash` is not to be added to afterwards.
std::string FinishSha256(Sha256& hash);

// The digest of `bytes`, as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace qv
