// Signed 16.16 fixed-point arithmetic; every step in double precision, in
// the order written, and the result truncated toward zero.
#include "expr/fixpoint.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double FixOne = 65536.0;                      // 1.0 in raw units
constexpr double FixHalfTurn = 32768.0;                 // half a circle in turns
constexpr double FixTurnUnits = 4294967296.0;           // a full turn in raw units
constexpr double FixInt64Limit = 9223372036854775808.0; // 2^63
constexpr int FixDecimals = 5;
constexpr uint32_t FixDecimalScale = 100000; // 10^FixDecimals
constexpr std::size_t FixTextSize = 32;      // "-32768.00000" and then some

const double fixPi = std::acos(-1.0);

double fixToReal(FixedPoint a)
{
    return a / FixOne;
}

// Radians over 2 pi are turns, and a turn is 2^32 raw units: pi/2 gives 2^30, which reads as
// 16384.0. Half a turn, pi, gives 2^31 and wraps to -32768.0.
FixedPoint fixAngleResult(double radians)
{
    return fixFromReal(radians * 0.5 / fixPi * FixTurnUnits);
}

} // namespace

FixedPoint fixFromReal(double r)
{
    // A division by zero or an argument outside a function's domain arrives here as infinity or
    // NaN and becomes 0.
    if (!std::isfinite(r))
        return 0;
    const double t = std::trunc(r);
    // Converting a double beyond the int64_t range is undefined, so such values are turned into 0
    // first.
    if (std::fabs(t) >= FixInt64Limit)
        return 0;
    const int64_t whole = static_cast<int64_t>(t);
    // Keeps the low 32 bits, so overflow wraps instead of saturating: 200.0 times 200.0 gives
    // -25536.0.
    return static_cast<FixedPoint>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
}

FixedPoint fixMul(FixedPoint a, FixedPoint b)
{
    return fixFromReal(fixToReal(a) * fixToReal(b) * FixOne);
}

FixedPoint fixDiv(FixedPoint a, FixedPoint b)
{
    return fixFromReal(fixToReal(a) / fixToReal(b) * FixOne);
}

// A circle is 65536.0, so 16384.0 is a quarter turn and gives 1.0.
FixedPoint fixSin(FixedPoint a)
{
    return fixFromReal(std::sin(fixPi * fixToReal(a) / FixHalfTurn) * FixOne);
}

FixedPoint fixCos(FixedPoint a)
{
    return fixFromReal(std::cos(fixPi * fixToReal(a) / FixHalfTurn) * FixOne);
}

FixedPoint fixTan(FixedPoint a)
{
    return fixFromReal(std::tan(fixPi * fixToReal(a) / FixHalfTurn) * FixOne);
}

FixedPoint fixAsin(FixedPoint a)
{
    return fixAngleResult(std::asin(fixToReal(a)));
}

FixedPoint fixAcos(FixedPoint a)
{
    return fixAngleResult(std::acos(fixToReal(a)));
}

FixedPoint fixAtan(FixedPoint a)
{
    return fixAngleResult(std::atan(fixToReal(a)));
}

FixedPoint fixAtan2(FixedPoint y, FixedPoint x)
{
    return fixAngleResult(std::atan2(fixToReal(y), fixToReal(x)));
}

std::string fixFormat(FixedPoint a)
{
    const bool negative = a < 0;
    // Negated as unsigned because the magnitude of -32768.0, 2^31 raw, does not fit a signed
    // 32-bit value.
    const uint32_t m = negative ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    const uint32_t whole = m >> 16;
    // 64 bits, since 65535 * 100000 overflows 32. That largest fraction gives 99998, so rounding
    // never carries into the whole part.
    const uint64_t fraction = m & 0xFFFFu;
    // floor(F * 10^5 / 65536 + 0.5), exactly, in integers.
    const uint64_t digits = (fraction * FixDecimalScale + 0x8000u) >> 16;
    char text[FixTextSize];
    std::snprintf(text, sizeof text, negative ? "-%ld.%0*ld" : "%ld.%0*ld", static_cast<long>(whole), FixDecimals,
                  static_cast<long>(digits));
    return text;
}

void fixPrint(FixedPoint a)
{
    std::fputs(fixFormat(a).c_str(), stdout);
}
