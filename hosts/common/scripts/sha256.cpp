/*
 * Computes SHA-256 over bytes that may arrive in pieces. AddToSha256 gathers them in the hash's
 * block and folds each full block into the state; FinishSha256 pads what is left and gives the
 * digest as hex. The running length serves both as the write position in the block and as the
 * message length for the padding, so nothing may be added after finishing.
 */
#include "hosts/common/scripts/sha256.h"

namespace qv {
namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
constexpr std::uint32_t RotateRight(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One 64-byte block into the state.
void CompressBlock(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w;
  // The first 16 words are the block itself, read big-endian whatever the host's byte order: bytes
  // 01 02 03 04 give 0x01020304.
  for (int i = 0; i < 16; ++i)
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choose + kRoundConstants[i] + w[i];
    const std::uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The block's result is added to the state it started from, not put in its place; unsigned
  // addition wraps modulo 2^32, as the algorithm needs.
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

}  // namespace

void AddToSha256(Sha256& hash, std::string_view bytes) {
  for (const char c : bytes) {
    hash.block[hash.length % 64] = static_cast<std::uint8_t>(c);
    ++hash.length;
    // A block is compressed as soon as it fills, so between calls fewer than 64 bytes wait in it.
    if (hash.length % 64 == 0) CompressBlock(hash.state, hash.block.data());
  }
}

std::string FinishSha256(Sha256& hash) {
  // The padding: a 1 bit, zeros up to 56 bytes into a block, then the
  // message's length in bits, big-endian, in the block's last 8 bytes.
  const std::uint64_t bits = hash.length * 8;
  std::size_t used = hash.length % 64;
  // There is room for this byte, since at most 63 are waiting.
  hash.block[used++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes waiting, used is now 56 and one block is
  // enough; with 56 it is 57, so this block is filled with zeros and the length goes into another.
  if (used > 56) {
    while (used < 64) hash.block[used++] = 0;
    CompressBlock(hash.state, hash.block.data());
    used = 0;
  }
  while (used < 56) hash.block[used++] = 0;
  for (int i = 0; i < 8; ++i) hash.block[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  CompressBlock(hash.state, hash.block.data());

  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  // Words go out from the highest four bits down, so leading zeros are kept and the text is 64
  // characters long.
  for (const std::uint32_t word : hash.state)
    for (int shift = 28; shift >= 0; shift -= 4) hex += kHex[(word >> shift) & 0xF];
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 hash;
  AddToSha256(hash, bytes);
  return FinishSha256(hash);
}

}  // namespace qv
