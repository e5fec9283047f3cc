// Signed 16.16 fixed-point arithmetic and functions; angles in turns.
#pragma once
#include <cstdint>
#include <string>

using FixedPoint = int32_t;

FixedPoint fixFromReal(double r);
FixedPoint fixMul(FixedPoint a, FixedPoint b);
FixedPoint fixDiv(FixedPoint a, FixedPoint b);
FixedPoint fixSin(FixedPoint a);
FixedPoint fixCos(FixedPoint a);
FixedPoint fixTan(FixedPoint a);
FixedPoint fixAsin(FixedPoint a);
FixedPoint fixAcos(FixedPoint a);
FixedPoint fixAtan(FixedPoint a);
FixedPoint fixAtan2(FixedPoint y, FixedPoint x);
// "%ld.%05ld" / "-%ld.%05ld" text of the value.
std::string fixFormat(FixedPoint a);
// Prints fixFormat on standard output, no line end.
void fixPrint(FixedPoint a);
