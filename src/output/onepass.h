// The output of a pass 1 that stands in for pass 2 (base/onepass.h): the
// patches, whose programs are translated at the end of the pass in the
// order pass 2 would make them, and the operands that read a name not
// defined yet, completed then from the final values.
#pragma once
#include <cstdint>
#include <string_view>

#include "base/onepass.h"
#include "format/objformat.h"

struct Expression;
struct Patch;
struct Section;
struct Symbol;

// Reads of undefined names in this pass 1 that no operand has taken yet.
extern int32_t onePassOpenReads;

// At the start of pass 1: one pass unless ahead names a reason against it.
void onePassBegin(PassTwoReason ahead);
// At the end of a clean pass 1: completes the output and returns true when
// it is what pass 2 would make; otherwise drops it (the classic pass 2
// follows) and returns false.
bool onePassFinish();
void resetOnePass();

// A patch made in this pass 1: its program is kept, translated at the end.
void onePassKeepPatch(Patch& patch, Expression& e);
// A displacement whose target read an undefined name, at the current offset.
void onePassKeepDisplacement(Expression& e);
// A global label ends the scope of the local labels before it: the
// displacements whose names are all defined by now are completed at once.
void onePassScopeEnds();
// A DEF() of a name not defined at the time.
void onePassDefMiss(std::string_view name);
// An EXPORT of the record.
void onePassExported(Symbol* symbol);
