// Rabin signatures: the key reader, signing and checking.
#include "sign/rabin.h"

#include <gmp.h>
#include <nettle/md5.h>

#include <cstdio>

namespace {

// An mpz_t that frees itself.
class RabinNumber {
public:
    RabinNumber() { mpz_init(value_); }
    explicit RabinNumber(unsigned long small) { mpz_init_set_ui(value_, small); }
    explicit RabinNumber(std::span<const uint8_t> littleEndian)
    {
        mpz_init(value_);
        if (!littleEndian.empty())
            mpz_import(value_, littleEndian.size(), -1, 1, 0, 0, littleEndian.data());
    }
    ~RabinNumber() { mpz_clear(value_); }
    RabinNumber(const RabinNumber&) = delete;
    RabinNumber& operator=(const RabinNumber&) = delete;
    mpz_ptr get() { return value_; }
    mpz_srcptr get() const { return value_; }
    // Least significant byte first, no leading zero bytes (none for 0).
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out((mpz_sizeinbase(value_, 2) + 7) / 8);
        std::size_t count = 0;
        if (mpz_sgn(value_) != 0)
            mpz_export(out.data(), &count, -1, 1, 0, 0, value_);
        out.resize(count);
        return out;
    }

private:
    mpz_t value_;
};

int rabinHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One line: a count byte, then that many bytes, in hex.
bool rabinReadLine(std::string_view line, std::vector<uint8_t>& out, std::string& error)
{
    if (line.size() < 2) {
        error = "a line starts with its byte count in two hex digits";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (line.size() % 2 != 0) {
        error = "an odd number of hex digits";
        return false;
    }
    for (std::size_t i = 0; i < line.size(); i += 2) {
        int high = rabinHexDigit(line[i]), low = rabinHexDigit(line[i + 1]);
        if (high < 0 || low < 0) {
            char text[96];
            std::snprintf(text, sizeof text, "column %zu: not a pair of hex digits", i + 1 + (high < 0 ? 0 : 1));
            error = text;
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    const std::size_t count = bytes[0];
    if (count == 0 || bytes.size() - 1 != count) {
        char text[96];
        std::snprintf(text, sizeof text, "the byte count says %zu bytes, the line holds %zu", count, bytes.size() - 1);
        error = text;
        return false;
    }
    out.assign(bytes.begin() + 1, bytes.end());
    while (!out.empty() && out.back() == 0)
        out.pop_back();
    if (out.empty()) {
        error = "the number is zero";
        return false;
    }
    return true;
}

// x of the signature's f: n - 2m', n - m', m', 2m'.
void rabinTransform(mpz_ptr x, int f, mpz_srcptr m, mpz_srcptr n)
{
    switch (f) {
    case 0:
        mpz_mul_2exp(x, m, 1);
        mpz_sub(x, n, x);
        break;
    case 1:
        mpz_sub(x, n, m);
        break;
    case 2:
        mpz_set(x, m);
        break;
    default:
        mpz_mul_2exp(x, m, 1);
        break;
    }
}

// m' = 256 * MD5 (least significant byte first) + 1.
void rabinHash(mpz_ptr m, std::span<const uint8_t> image)
{
    const std::array<uint8_t, 16> digest = rabinMd5(image);
    mpz_import(m, digest.size(), -1, 1, 0, 0, digest.data());
    mpz_mul_2exp(m, m, 8);
    mpz_add_ui(m, m, 1);
}

constexpr std::string_view Key0104Text =
    "40AD2431DA2297E4175EAC61A3154FA3D847115794DD330AB7FF36BA59FEDA195FEA7C16743BD7BCED8A0DA885E5E5C34D5BF20D0AB3EF"
    "9181ED39BA2C4D898E87\n"
    "205B2E54E9B5C1FE26CE93261478D3873F3FC41BFFF1F5F934D7A5793A43C1C21C\n"
    "2197F7707B94079B73858720BF6D4909AB3BEDA1BA9B93112B041340A16ED597B604\n";

} // namespace

RabinKeyRead rabinReadKey(std::string_view text)
{
    RabinKeyRead result;
    std::vector<uint8_t> numbers[RabinKeyLines];
    std::size_t line = 0, at = 0;
    while (at < text.size() || line < RabinKeyLines) {
        if (at >= text.size()) {
            static const char* const names[RabinKeyLines] = {"n", "p", "q"};
            result.error = "the file ends after " + std::to_string(line) + " line" + (line == 1 ? "" : "s") +
                           ": a key file holds n, p and q, one a line (the " + names[line] + " line is missing)";
            return result;
        }
        std::size_t end = text.find('\n', at);
        std::string_view piece = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        if (line >= RabinKeyLines) {
            if (!piece.empty()) {
                result.error = "line " + std::to_string(line + 1) + ": text after the three lines n, p and q";
                return result;
            }
            ++line;
            continue;
        }
        std::string error;
        if (!rabinReadLine(piece, numbers[line], error)) {
            result.error = "line " + std::to_string(line + 1) + ": " + error;
            return result;
        }
        if (line == 0 && numbers[0].size() > RabinModulusMax) {
            result.error = "line 1: n has " + std::to_string(numbers[0].size()) + " bytes: a key signs with at most " +
                           std::to_string(RabinModulusMax) + " (a 512-bit modulus)";
            return result;
        }
        ++line;
    }
    RabinNumber n(numbers[0]), p(numbers[1]), q(numbers[2]), product;
    for (const RabinNumber* prime : {&p, &q})
        if (mpz_fdiv_ui(prime->get(), 4) != 3) {
            result.error = std::string(prime == &p ? "p" : "q") +
                           " is not 3 modulo 4: the signature's square roots need primes of that form";
            return result;
        }
    mpz_mul(product.get(), p.get(), q.get());
    if (mpz_cmp(product.get(), n.get()) != 0) {
        result.error = "n is not p * q";
        return result;
    }
    result.key = RabinKey{std::move(numbers[0]), std::move(numbers[1]), std::move(numbers[2])};
    return result;
}

std::string_view rabinKey0104Text()
{
    return Key0104Text;
}

const RabinKey& rabinKey0104()
{
    static const RabinKey key = *rabinReadKey(Key0104Text).key;
    return key;
}

std::array<uint8_t, 16> rabinMd5(std::span<const uint8_t> bytes)
{
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), bytes.data());
    std::array<uint8_t, 16> digest{};
    md5_digest(&context, digest.size(), digest.data());
    return digest;
}

RabinSignature rabinSign(std::span<const uint8_t> image, const RabinKey& key)
{
    RabinSignature signature;
    RabinNumber n(key.n), p(key.p), q(key.q), m, x, exponent, r, s;
    rabinHash(m.get(), image);
    // The first f whose x is a square modulo both primes (Euler's criterion);
    // for the family's keys (p = 3, q = 7 modulo 8) exactly one is.
    auto square = [&](const RabinNumber& prime) {
        RabinNumber power;
        mpz_sub_ui(exponent.get(), prime.get(), 1);
        mpz_fdiv_q_2exp(exponent.get(), exponent.get(), 1);
        mpz_powm(power.get(), x.get(), exponent.get(), prime.get());
        return mpz_cmp_ui(power.get(), 1) == 0;
    };
    for (int f = 0; f < 4 && signature.f < 0; ++f) {
        rabinTransform(x.get(), f, m.get(), n.get());
        if (mpz_sgn(x.get()) > 0 && square(p) && square(q))
            signature.f = f;
    }
    if (signature.f < 0)
        return signature;
    for (auto [root, prime] : {std::pair{&r, &p}, std::pair{&s, &q}}) {
        mpz_add_ui(exponent.get(), prime->get(), 1);
        mpz_fdiv_q_2exp(exponent.get(), exponent.get(), 2);
        mpz_powm(root->get(), x.get(), exponent.get(), prime->get());
    }
    // sig = ((r - s) * q^-1 mod p) * q + s
    RabinNumber inverse, sig;
    mpz_invert(inverse.get(), q.get(), p.get());
    mpz_sub(sig.get(), r.get(), s.get());
    mpz_mul(sig.get(), sig.get(), inverse.get());
    mpz_mod(sig.get(), sig.get(), p.get());
    mpz_mul(sig.get(), sig.get(), q.get());
    mpz_add(sig.get(), sig.get(), s.get());

    const std::vector<uint8_t> digits = sig.bytes();
    signature.bytes = {0x02, 0x2D, static_cast<uint8_t>(digits.size())};
    signature.bytes.insert(signature.bytes.end(), digits.begin(), digits.end());
    if (signature.f == 0)
        signature.bytes.push_back(0x00);
    else
        signature.bytes.insert(signature.bytes.end(), {0x01, static_cast<uint8_t>(signature.f)});
    return signature;
}

bool rabinVerify(std::span<const uint8_t> image, std::span<const uint8_t> signature, const RabinKey& key)
{
    if (signature.size() < 4 || signature[0] != 0x02 || signature[1] != 0x2D)
        return false;
    const std::size_t length = signature[2];
    if (signature.size() < 3 + length + 1)
        return false;
    int f = 0;
    const uint8_t fLength = signature[3 + length];
    if (fLength == 1 && signature.size() >= 3 + length + 2 && signature[4 + length] < 4)
        f = signature[4 + length];
    else if (fLength != 0)
        return false;
    RabinNumber n(key.n), m, x, sig(signature.subspan(3, length)), square;
    rabinHash(m.get(), image);
    rabinTransform(x.get(), f, m.get(), n.get());
    mpz_powm_ui(square.get(), sig.get(), 2, n.get());
    return mpz_cmp(square.get(), x.get()) == 0;
}
