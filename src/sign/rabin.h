// Rabin signatures of TI-83 Plus family Flash applications: the key file
// reader and the signature of an application image. MD5 comes from
// libnettle, the 512-bit arithmetic from GMP.
//
// A key file holds three lines of hexadecimal text: n, p, q (n = p * q).
// Each line is a byte count (two hex digits) followed by that many bytes,
// least significant first.
//
// The signature of an image A (every byte up to the length in its master
// field): m = MD5(A) read least significant byte first, m' = 256 m + 1;
// f (0 to 3) picks x among n - 2m', n - m', m', 2m' so that x is a square
// modulo p and modulo q; the signature is the square root of x modulo n
// from the roots x^((p+1)/4) mod p and x^((q+1)/4) mod q, both as computed,
// combined by the Chinese remainder theorem. Written after the image as
//   02 2D len  sig (len bytes, least significant first)  f (00, or 01 f)
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The three numbers of a key, each least significant byte first, without
// leading zero bytes.
struct RabinKey {
    std::vector<uint8_t> n, p, q;
};

constexpr std::size_t RabinKeyLines = 3; // n, p, q
// The longest modulus: 512 bits, as the family's keys have. The header's
// room for the signature is made for it.
constexpr std::size_t RabinModulusMax = 64;
// The largest key file read: three lines of the longest numbers, with room.
constexpr std::size_t RabinKeyFileMax = 4096;
// The bytes of a signature at most: 02 2D len, the bytes of the longest
// modulus, 01 f.
constexpr std::size_t RabinSignatureMax = 3 + RabinModulusMax + 2;

struct RabinKeyRead {
    std::optional<RabinKey> key;
    std::string error; // "line 2: ..." when no key was read
};

// Reads a key file's text. Checks the form of each line, that n has at
// most RabinModulusMax bytes, that p and q are 3 modulo 4 (the roots are
// taken as powers) and that n = p * q.
// Line ends may be LF or CR LF; blank lines after the third are ignored.
RabinKeyRead rabinReadKey(std::string_view text);

// The public shareware key 0104 of the TI-83 Plus family, built in.
const RabinKey& rabinKey0104();
// Its text as a key file holds it.
std::string_view rabinKey0104Text();

// The 16 bytes of the MD5 digest.
std::array<uint8_t, 16> rabinMd5(std::span<const uint8_t> bytes);

struct RabinSignature {
    std::vector<uint8_t> bytes; // 02 2D len sig f, as written after the image
    int f = -1;                 // -1: no f made x a square (a key that cannot sign)
    bool ok() const { return f >= 0; }
};

// Signs the image with the key.
RabinSignature rabinSign(std::span<const uint8_t> image, const RabinKey& key);
// Whether the signature bytes (as rabinSign writes them) are valid for the
// image under the key's modulus.
bool rabinVerify(std::span<const uint8_t> image, std::span<const uint8_t> signature, const RabinKey& key);
