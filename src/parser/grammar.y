/* The assembler's grammar: lines, labels, macro calls, directives,
   expressions and Z80 instructions. Every action runs at the moment its
   production is reduced and calls the subsystem that owns the work. */

%code top {
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
}

%code requires {
#include "parser/value.h"
}

%{
#include "parser/parser.h"

#include <cstdio>
#include <string_view>

#include "base/diag.h"
#include "base/pass.h"
#include "base/options.h"
#include "expr/fixpoint.h"
#include "input/context.h"
#include "input/macroargs.h"
#include "lexer/scanner.h"
#include "listing/listing.h"
#include "output/section.h"
#include "parser/actions.h"
#include "parser/block.h"
#include "parser/hints.h"
#include "parser/stringfn.h"
#include "parser/z80.h"
#include "symbols/define.h"
#include "symbols/symbol.h"

// Parser stacks: 200 entries at first, doubled when full, at most 10000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
// TokenValue is trivially copyable, so the stacks may be moved by memcpy.
#define YYSTYPE_IS_TRIVIAL 1
// The look-ahead value is the scanner's tokenValue itself (defined here),
// so no token value is copied from the scanner to the parser.
#define yylval tokenValue
#define YYMALLOC parserStackAlloc
#define YYFREE parserStackFree

static void* parserStackAlloc(std::size_t size);
static void parserStackFree(void* block);
static int yylex();
static void yyerror(const char* message);

// Opcode of BIT, RES or SET. An out-of-range bit number is still encoded
// after its error, so only the low byte counts; unsigned arithmetic keeps a
// huge number from overflowing.
static int bitOpcode(int base, int32_t bit, int32_t reg)
{
    return static_cast<int>((static_cast<uint32_t>(base) + 8u * static_cast<uint32_t>(bit) + static_cast<uint32_t>(reg)) & 0xFFu);
}
%}

%define api.value.type {TokenValue}
/* Default reductions only in states whose sole action is that reduction:
   a token that the grammar does not allow is reported before any action
   that merely expected it runs (no macro is invoked from a broken line). */
%define lr.default-reduction consistent

/* Conflicts, each resolved by Bison's defaults as the language wants:
   - LABEL before "set": shifting continues the SET directive (`x set 3`);
     a SET instruction after a label needs the colon.
   - IDENTIFIER before "-" in a constant expression: shifting continues the
     difference of two names, which therefore binds tighter than any
     operator, and `name - 1` there is a syntax error.
   - "ld hl" and "ld sp" before ",": shifting continues the dedicated
     "hl" and "sp" forms rather than the general register-pair forms (both
     give the same bytes).
   There are no reduce/reduce conflicts: the empty last line and the text
   items of "db" are told apart by the shape of the rules below. */
%expect 4

%token NUMBER 257 STRING 258 LABEL 298 IDENTIFIER 299

%token OP_LOGNOT 259 "!" OP_LOGOR 260 "||" OP_LOGAND 261 "&&" OP_EQ 262 "=="
%token OP_GT 263 ">" OP_LT 264 "<" OP_GE 265 ">=" OP_LE 266 "<=" OP_NE 267 "!="
%token OP_ADD 268 "+" OP_SUB 269 "-" OP_OR 270 "|" OP_XOR 271 "^" OP_AND 272 "&"
%token OP_SHL 273 "<<" OP_SHR 274 ">>" OP_MUL 275 "*" OP_DIV 276 "/" OP_MOD 277 "%"
%token OP_NOT 278 "~"

%token F_DEF 279 "def" F_BANK 280 "bank" F_SIN 281 "sin" F_COS 282 "cos"
%token F_TAN 283 "tan" F_ASIN 284 "asin" F_ACOS 285 "acos" F_ATAN 286 "atan"
%token F_ATAN2 287 "atan2" F_FDIV 288 "div" F_FMUL 289 "mul" F_STRCMP 290 "strcmp"
%token F_STRIN 291 "strin" F_STRSUB 292 "strsub" F_STRLEN 293 "strlen"
%token F_STRCAT 294 "strcat" F_STRUPR 295 "strupr" F_STRLWR 296 "strlwr"

%token D_EQU 300 "equ" D_SET 301 "set" D_EQUS 302 "equs" D_INCLUDE 303 "include"
%token D_PRINTF 304 "printf" D_PRINTT 305 "printt" D_PRINTV 306 "printv"
%token D_IF 307 "if" D_ELSE 308 "else" D_ENDC 309 "endc" D_IMPORT 310 "import"
%token D_EXPORT 311 "export" D_GLOBAL 312 "global" D_DB 313 "db" D_DS 314 "ds"
%token D_DW 315 "dw" D_SECTION 317 "section" D_RB 318 "rb" D_RW 319 "rw"
%token D_MACRO 321 "macro" D_ENDM 322 "endm" D_RSRESET 323 "rsreset"
%token D_RSSET 324 "rsset" D_INCBIN 325 "incbin" D_REPT 326 "rept"
%token D_SHIFT 327 "shift" D_ENDR 328 "endr" D_FAIL 329 "fail" D_WARN 330 "warn"
%token D_PURGE 331 "purge" D_POPS 332 "pops" D_PUSHS 333 "pushs" D_POPO 334 "popo"
%token D_PUSHO 335 "pusho" D_OPT 336 "opt"

%token S_BSS 337 "bss" S_CODE 339 "code" S_SAVESCREEN 340 "savescreen"
%token S_STATVARS 341 "statvars" S_TEXTSHADOW 342 "textshadow"
%token S_PLOTSCREEN 343 "plotscreen"

%token Z_ADC 344 "adc" Z_ADD 345 "add" Z_AND 346 "and" Z_BIT 347 "bit"
%token Z_CALL 348 "call" Z_CCF 349 "ccf" Z_CP 350 "cp" Z_CPL 351 "cpl"
%token Z_CPD 352 "cpd" Z_CPDR 353 "cpdr" Z_CPI 354 "cpi" Z_CPIR 355 "cpir"
%token Z_DAA 356 "daa" Z_DEC 357 "dec" Z_DI 358 "di" Z_DJNZ 359 "djnz"
%token Z_EI 360 "ei" Z_EX 361 "ex" Z_EXX 362 "exx" Z_HALT 363 "halt"
%token Z_IM 364 "im" Z_IN 365 "in" Z_INC 366 "inc" Z_IND 367 "ind"
%token Z_INDR 368 "indr" Z_INI 369 "ini" Z_INIR 370 "inir" Z_JP 371 "jp"
%token Z_JR 372 "jr" Z_LD 373 "ld" Z_LDD 374 "ldd" Z_LDDR 375 "lddr"
%token Z_LDI 376 "ldi" Z_LDIR 377 "ldir" Z_NEG 378 "neg" Z_NOP 379 "nop"
%token Z_OR 380 "or" Z_OUT 381 "out" Z_OUTD 382 "outd" Z_OTDR 383 "otdr"
%token Z_OUTI 384 "outi" Z_OTIR 385 "otir" Z_POP 386 "pop" Z_PUSH 387 "push"
%token Z_RES 388 "res" Z_RET 389 "ret" Z_RETI 390 "reti" Z_RETN 391 "retn"
%token Z_RST 392 "rst" Z_RL 393 "rl" Z_RLA 394 "rla" Z_RLC 395 "rlc"
%token Z_RLCA 396 "rlca" Z_RR 397 "rr" Z_RRA 398 "rra" Z_RRC 399 "rrc"
%token Z_RRCA 400 "rrca" Z_RLD 401 "rld" Z_RRD 402 "rrd" Z_SBC 403 "sbc"
%token Z_SCF 404 "scf" Z_SLA 405 "sla" Z_SRA 406 "sra" Z_SRL 407 "srl"
%token Z_SUB 408 "sub" Z_XOR 409 "xor"

%token R_A 410 "a" R_B 411 "b" R_C 412 "c" R_PORT_C 413 "[c]" R_D 414 "d"
%token R_E 415 "e" R_H 416 "h" R_L 417 "l" R_AF 418 "af" R_AF_SHADOW 419 "af'"
%token R_I 420 "i" R_IX 421 "ix" R_IY 422 "iy" R_BC 423 "bc" R_BC_IND 424 "[bc]"
%token R_DE 425 "de" R_DE_IND 426 "[de]" R_SP 427 "sp" R_SP_IND 428 "[sp]"
%token R_HL 429 "hl" R_HL_IND 430 "[hl]"

%token C_NZ 431 "nz" C_Z 432 "z" C_NC 433 "nc" C_PO 434 "po" C_PE 435 "pe"
%token C_P 436 "p" C_M 437 "m"

/* Operator precedence, lowest first; "==" shares the lowest level with
   "||" and "&&", and the bitwise operators bind tighter than "+" and "-". */
%left "||" "&&" "=="
%left ">" "<" ">=" "<=" "!="
%left "+" "-"
%left "|" "^" "&"
%left "<<" ">>"
%left "*" "/" "%"
%precedence PREFIX

%%

source
    : line_list final_line
    ;

/* An empty last line is an empty `final_line` and is not counted. */
final_line
    : %empty
    | statement                    { parserLineDone(); }
    ;

/* The forms of `statement` written out once more, with the line feed: a
   line then costs one reduction, not three (line, statement, line list). */
line_list
    : %empty
    | line_list '\n'                          { parserLineDone(); }
    | line_list label '\n'                    { parserLineDone(); }
    | line_list label instruction '\n'        { parserLineDone(); }
    | line_list instruction '\n'              { parserLineDone(); }
    | line_list label macro_call '\n'         { parserLineDone(); }
    | line_list macro_call '\n'               { parserLineDone(); }
    | line_list label directive '\n'          { parserLineDone(); }
    | line_list directive '\n'                { parserLineDone(); }
    | line_list label_directive '\n'          { parserLineDone(); }
    ;

statement
    : label
    | label instruction
    | instruction
    | label macro_call
    | macro_call
    | label directive
    | directive
    | label_directive
    ;

label
    : LABEL                        { parserDefineLabel(tokenText($1)); }
    | LABEL ':'                    { defineLabel(tokenText($1)); }
    | LABEL ':' ':'                { defineGlobalLabel($1.text); exportSymbol($1.text); }
    ;

macro_call
    : IDENTIFIER macro_args_begin macro_arg_list
                                   { setScannerMode(ScannerMode::Normal); parserInvokeMacro(tokenText($1)); }
    ;

macro_args_begin
    : %empty                       { setScannerMode(ScannerMode::Arguments); }
    ;

macro_arg_list
    : %empty
    | macro_arg
    | macro_arg ',' macro_arg_list
    ;

macro_arg
    : STRING                       { addMacroArg(tokenText($1)); }
    ;

label_directive
    : LABEL "equ" const_expr       { defineEqu(tokenText($1), $3.number); }
    | LABEL "set" const_expr       { defineSet(tokenText($1), $3.number); }
    | LABEL "equs" string_expr     { defineEqus($1.text, std::string_view($3.text, $3.textLength)); }
    | LABEL "rb" const_expr        { parserReserveStructure($1.text, $3.number, 1); }
    | LABEL "rw" const_expr        { parserReserveStructure($1.text, $3.number, 2); }
    | LABEL ':' "macro"            { if (captureMacroBody()) { if (listActive) listMacroDefined($1.text); parserDefineMacro($1.text); } }
    ;

directive
    : "include" string_expr        { if (!includeFile($2.text)) { reportError("File not found"); reportHint(missingFileHint($2.text)); } }
    | "incbin" string_expr         { emitBinaryFile($2.text); }
    | "printt" string_expr         { if (pass == 1) std::fwrite($2.text, 1, $2.textLength, stdout); }
    | "printv" const_expr          { if (pass == 1) std::printf("$%lX", static_cast<unsigned long>(static_cast<uint32_t>($2.number))); }
    | "printf" const_expr          { if (pass == 1) fixPrint($2.number); }
    | "if" const_expr              { conditionalDepth++; if ($2.number == 0) skipFalseBranch(); }
    | "else"                       { skipElseBranch(); }
    | "endc"                       { conditionalDepth--; }
    | "import" import_list
    | "export" export_list
    | "global" global_list
    | "db" db_list
    | "dw" dw_list
    | "ds" const_expr              { emitReserve($2.number); }
    | section_directive
    | "rsreset"                    { defineSet("_RS", 0); }
    | "rsset" const_expr           { defineSet("_RS", $2.number); }
    | "rept" const_expr            { parserRepeat($2.number); }
    | "shift"                      { shiftMacroArgs(); }
    | "fail" string_expr           { reportFatal($2.text); }
    | "warn" string_expr           { reportError($2.text); }
    | "purge" purge_begin purge_list
                                   { noStringExpansion = false; }
    | "pops"                       { sectPop(); }
    | "pushs"                      { sectPush(); }
    | "popo"                       { popOptions(); }
    | "pusho"                      { pushOptions(); }
    | "opt" opt_begin opt_list     { setScannerMode(ScannerMode::Normal); }
    ;

opt_begin
    : %empty                       { setScannerMode(ScannerMode::Arguments); }
    ;

opt_list
    : opt_item
    | opt_item ',' opt_list
    ;

opt_item
    : STRING                       { parseOptionString($1.text); }
    ;

purge_begin
    : %empty                       { noStringExpansion = true; }
    ;

/* Each name of a list acts as soon as it has been read, left to right. */
purge_list
    : purge_name
    | purge_name ',' purge_list
    ;

purge_name
    : IDENTIFIER                   { purgeSymbol($1.text); }
    ;

import_list
    : import_name
    | import_name ',' import_list
    ;

import_name
    : IDENTIFIER                   { importSymbol($1.text); }
    ;

export_list
    : export_name
    | export_name ',' export_list
    ;

export_name
    : IDENTIFIER                   { exportSymbol($1.text); }
    ;

global_list
    : global_name
    | global_name ',' global_list
    ;

global_name
    : IDENTIFIER                   { globalSymbol($1.text); }
    ;

db_list
    : db_item
    | db_item ',' db_list
    ;

/* A bare string before "," or the line end is a text item; a string
   with an operator after it is read as a number (see `expr`). */
db_item
    : %empty                       { emitReserve(1); }
    | string_expr                  { emitString($1.text, $1.textLength); }
    | expr_value                   { parserCheck8(*$1.ex); emitRelocByte(*$1.ex); }
    ;

dw_list
    : dw_item
    | dw_item ',' dw_list
    ;

dw_item
    : %empty                       { emitReserve(2); }
    | expr16                       { emitRelocWord(*$1.ex); }
    ;

section_directive
    : "section" string_expr ',' section_kind
        { sectSelect($2.text, static_cast<SectionKind>($4.number)); }
    | "section" string_expr ',' section_kind '[' const_expr ']'
        { parserSection($2.text, $4.number, $6.number, -1, true, false); }
    | "section" string_expr ',' section_kind ',' "bank" '[' const_expr ']'
        { parserSection($2.text, $4.number, -1, $8.number, false, true); }
    | "section" string_expr ',' section_kind '[' const_expr ']' ',' "bank" '[' const_expr ']'
        { parserSection($2.text, $4.number, $6.number, $11.number, true, true); }
    ;

section_kind
    : "bss"                        { $$.number = 0; }
    | "code"                       { $$.number = 2; }
    | "savescreen"                 { $$.number = 5; }
    | "statvars"                   { $$.number = 6; }
    | "textshadow"                 { $$.number = 7; }
    | "plotscreen"                 { $$.number = 8; }
    ;

/* ---- Expressions ---- */

/* The sized and the PC-relative operands: any expression, checked. */
expr8
    : expr                         { parserCheck8(*$1.ex); }
    ;

expr16
    : expr                         { parserCheck16(*$1.ex); }
    ;

expr_rel
    : expr                         { parserCheckRelative(*$1.ex); }

bit_number
    : const_expr                   { if ($1.number < 0 || $1.number > 7) parserBitNumberError($1.number); }
    ;

/* `expr_value` is every expression but a bare string; keeping the bare
   string apart lets "db" tell a text item from a number by the token
   after it, without a reduce/reduce conflict. */
expr
    : expr_value
    | string_expr                  { parserStringNumber(parserExpr($$), $1); }
    ;

expr_value
    : IDENTIFIER                   { exprSymbolValue(parserExpr($$), tokenText($1)); }
    | NUMBER                       { exprNumber(parserExpr($$), $1.number); }
    | "!" expr %prec PREFIX        { exprUnary(parserExpr($$), *$2.ex, RpnOp::LogNot); }
    | "+" expr %prec PREFIX        { $$.ex = $2.ex; }
    | "-" expr %prec PREFIX        { exprUnary(parserExpr($$), *$2.ex, RpnOp::Neg); }
    | "~" expr %prec PREFIX        { exprUnary(parserExpr($$), *$2.ex, RpnOp::Cpl); }
    | expr "||" expr               { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::LogOr); }
    | expr "&&" expr               { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::LogAnd); }
    | expr "==" expr               { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Eq); }
    | expr ">" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Gt); }
    | expr "<" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Lt); }
    | expr ">=" expr               { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Ge); }
    | expr "<=" expr               { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Le); }
    | expr "!=" expr               { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Ne); }
    | expr "+" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Add); }
    | expr "-" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Sub); }
    | expr "^" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Xor); }
    | expr "|" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Or); }
    | expr "&" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::And); }
    | expr "<<" expr               { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Shl); }
    | expr ">>" expr               { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Shr); }
    | expr "*" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Mul); }
    | expr "/" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Div); }
    | expr "%" expr                { exprBinary(parserExpr($$), *$1.ex, *$3.ex, RpnOp::Mod); }
    | "bank" '(' IDENTIFIER ')'    { exprBank(parserExpr($$), $3.text); $$.ex->value = 0; }
    | "def" '(' IDENTIFIER ')'     { exprNumber(parserExpr($$), defFunction($3.text)); }
    | "div" '(' const_expr ',' const_expr ')'   { exprNumber(parserExpr($$), fixDiv($3.number, $5.number)); }
    | "mul" '(' const_expr ',' const_expr ')'   { exprNumber(parserExpr($$), fixMul($3.number, $5.number)); }
    | "sin" '(' const_expr ')'     { exprNumber(parserExpr($$), fixSin($3.number)); }
    | "cos" '(' const_expr ')'     { exprNumber(parserExpr($$), fixCos($3.number)); }
    | "tan" '(' const_expr ')'     { exprNumber(parserExpr($$), fixTan($3.number)); }
    | "asin" '(' const_expr ')'    { exprNumber(parserExpr($$), fixAsin($3.number)); }
    | "acos" '(' const_expr ')'    { exprNumber(parserExpr($$), fixAcos($3.number)); }
    | "atan" '(' const_expr ')'    { exprNumber(parserExpr($$), fixAtan($3.number)); }
    | "atan2" '(' const_expr ',' const_expr ')' { exprNumber(parserExpr($$), fixAtan2($3.number, $5.number)); }
    | "strcmp" '(' string_expr ',' string_expr ')' { exprNumber(parserExpr($$), stringCompare($3.text, $5.text)); }
    | "strin" '(' string_expr ',' string_expr ')'  { exprNumber(parserExpr($$), stringFind($3.text, $5.text)); }
    | "strlen" '(' string_expr ')' { exprNumber(parserExpr($$), static_cast<int32_t>($3.textLength)); }
    | '(' expr ')'                 { $$.ex = $2.ex; hintParenLine = linesAssembled; }
    ;

const_expr
    : IDENTIFIER                   { $$.number = constantSymbolValue(tokenText($1)); }
    | IDENTIFIER "-" IDENTIFIER    { $$.number = parserNameDifference($1.text, $3.text); }
    | NUMBER                       { $$.number = $1.number; }
    | string_expr                  { $$.number = stringToNumber($1.text, $1.textLength); }
    | "!" const_expr %prec PREFIX  { $$.number = $2.number == 0; }
    | "+" const_expr %prec PREFIX  { $$.number = $2.number; }
    | "-" const_expr %prec PREFIX  { $$.number = exprFold(RpnOp::Sub, 0, $2.number); }
    | "~" const_expr %prec PREFIX  { $$.number = ~$2.number; }
    | const_expr "||" const_expr   { $$.number = exprFold(RpnOp::LogOr, $1.number, $3.number); }
    | const_expr "&&" const_expr   { $$.number = exprFold(RpnOp::LogAnd, $1.number, $3.number); }
    | const_expr "==" const_expr   { $$.number = exprFold(RpnOp::Eq, $1.number, $3.number); }
    | const_expr ">" const_expr    { $$.number = exprFold(RpnOp::Gt, $1.number, $3.number); }
    | const_expr "<" const_expr    { $$.number = exprFold(RpnOp::Lt, $1.number, $3.number); }
    | const_expr ">=" const_expr   { $$.number = exprFold(RpnOp::Ge, $1.number, $3.number); }
    | const_expr "<=" const_expr   { $$.number = exprFold(RpnOp::Le, $1.number, $3.number); }
    | const_expr "!=" const_expr   { $$.number = exprFold(RpnOp::Ne, $1.number, $3.number); }
    | const_expr "+" const_expr    { $$.number = exprFold(RpnOp::Add, $1.number, $3.number); }
    | const_expr "-" const_expr    { $$.number = exprFold(RpnOp::Sub, $1.number, $3.number); }
    | const_expr "^" const_expr    { $$.number = exprFold(RpnOp::Xor, $1.number, $3.number); }
    | const_expr "|" const_expr    { $$.number = exprFold(RpnOp::Or, $1.number, $3.number); }
    | const_expr "&" const_expr    { $$.number = exprFold(RpnOp::And, $1.number, $3.number); }
    | const_expr "<<" const_expr   { $$.number = exprFold(RpnOp::Shl, $1.number, $3.number); }
    | const_expr ">>" const_expr   { $$.number = exprFold(RpnOp::Shr, $1.number, $3.number); }
    | const_expr "*" const_expr    { $$.number = exprFold(RpnOp::Mul, $1.number, $3.number); }
    | const_expr "/" const_expr    { $$.number = exprFold(RpnOp::Div, $1.number, $3.number); }
    | const_expr "%" const_expr    { $$.number = exprFold(RpnOp::Mod, $1.number, $3.number); }
    | "div" '(' const_expr ',' const_expr ')'   { $$.number = fixDiv($3.number, $5.number); }
    | "mul" '(' const_expr ',' const_expr ')'   { $$.number = fixMul($3.number, $5.number); }
    | "sin" '(' const_expr ')'     { $$.number = fixSin($3.number); }
    | "cos" '(' const_expr ')'     { $$.number = fixCos($3.number); }
    | "tan" '(' const_expr ')'     { $$.number = fixTan($3.number); }
    | "asin" '(' const_expr ')'    { $$.number = fixAsin($3.number); }
    | "acos" '(' const_expr ')'    { $$.number = fixAcos($3.number); }
    | "atan" '(' const_expr ')'    { $$.number = fixAtan($3.number); }
    | "atan2" '(' const_expr ',' const_expr ')' { $$.number = fixAtan2($3.number, $5.number); }
    | "def" '(' IDENTIFIER ')'     { $$.number = defFunction($3.text); }
    | "strcmp" '(' string_expr ',' string_expr ')' { $$.number = stringCompare($3.text, $5.text); }
    | "strin" '(' string_expr ',' string_expr ')'  { $$.number = stringFind($3.text, $5.text); }
    | "strlen" '(' string_expr ')' { $$.number = static_cast<int32_t>($3.textLength); }
    | '(' const_expr ')'           { $$.number = $2.number; }
    ;

string_expr
    : STRING
    | "strsub" '(' string_expr ',' const_expr ',' const_expr ')'
                                   { stringSub($$, $3, $5.number, $7.number); }
    | "strcat" '(' string_expr ',' string_expr ')'
                                   { stringConcat($$, $3, $5); }
    | "strupr" '(' string_expr ')' { stringUpper($$, $3); }
    | "strlwr" '(' string_expr ')' { stringLower($$, $3); }
    ;

/* ---- Z80 operands ---- */

reg8
    : "b"      { $$.number = 0; }
    | "c"      { $$.number = 1; }
    | "d"      { $$.number = 2; }
    | "e"      { $$.number = 3; }
    | "h"      { $$.number = 4; }
    | "l"      { $$.number = 5; }
    | "[hl]"   { $$.number = 6; }
    | "a"      { $$.number = 7; }
    ;

condition
    : "nz"     { $$.number = 0; }
    | "z"      { $$.number = 1; }
    | "nc"     { $$.number = 2; }
    | "c"      { $$.number = 3; }
    | "po"     { $$.number = 4; }
    | "pe"     { $$.number = 5; }
    | "p"      { $$.number = 6; }
    | "m"      { $$.number = 7; }
    ;

index_reg
    : "ix"     { $$.number = 0xDD; }
    | "iy"     { $$.number = 0xFD; }
    ;

push_reg
    : "bc"     { $$.number = 0; }
    | "de"     { $$.number = 1; }
    | "hl"     { $$.number = 2; }
    | "af"     { $$.number = 3; }
    ;

reg16
    : "bc"     { $$.number = 0; }
    | "de"     { $$.number = 1; }
    | "hl"     { $$.number = 2; }
    | "sp"     { $$.number = 3; }
    ;

bcde_indirect
    : "[bc]"   { $$.number = 0; }
    | "[de]"   { $$.number = 1; }
    ;

mem_operand
    : '[' expr16 ']'               { $$.ex = $2.ex; }
    ;

indexed_operand
    : '[' "ix" expr8 ']'           { $$.ex = $3.ex; $$.number = 0xDD; }
    | '[' "iy" expr8 ']'           { $$.ex = $3.ex; $$.number = 0xFD; }
    ;

alu_reg
    : reg8
    | "a" ',' reg8                 { $$.number = $3.number; }
    ;

alu_imm
    : expr8
    | "a" ',' expr8                { $$.ex = $3.ex; }
    ;

add16_src
    : reg16
    | "hl" ',' reg16               { $$.number = $3.number; }
    ;

/* ---- Z80 instructions: prefix, opcodes, then operands ---- */

instruction
    : "adc" alu_imm                { z80OpN(0xCE, *$2.ex); }
    | "adc" alu_reg                { z80Op(0x88 + $2.number); }
    | "adc" "hl" ',' reg16         { z80Op2(0xED, 0x4A + 16 * $4.number); }
    | "adc" "a" ',' indexed_operand  { z80Indexed($4.number, 0x8E, *$4.ex); }
    | "add" alu_imm                { z80OpN(0xC6, *$2.ex); }
    | "add" alu_reg                { z80Op(0x80 + $2.number); }
    | "add" add16_src              { z80Op(0x09 + 16 * $2.number); }
    | "add" "a" ',' indexed_operand  { z80Indexed($4.number, 0x86, *$4.ex); }
    | "add" index_reg ',' reg16
        { if ($4.number == 2) reportError("Source must not be HL!"); else z80Op2($2.number, 0x09 + 16 * $4.number); }
    | "add" index_reg ',' index_reg
        { if ($2.number != $4.number) reportError("Invalid operands for add!"); else z80Op2($2.number, 0x29); }
    | "and" alu_imm                { z80OpN(0xE6, *$2.ex); }
    | "and" alu_reg                { z80Op(0xA0 + $2.number); }
    | "and" indexed_operand        { z80Indexed($2.number, 0xA6, *$2.ex); }
    | "bit" bit_number ',' reg8    { z80Op2(0xCB, bitOpcode(0x40, $2.number, $4.number)); }
    | "bit" bit_number ',' indexed_operand  { z80IndexedCB($4.number, *$4.ex, bitOpcode(0x46, $2.number, 0)); }
    | "call" expr16                { z80JumpNN(0xCD, *$2.ex); }
    | "call" condition ',' expr16      { z80JumpNN(0xC4 + 8 * $2.number, *$4.ex); }
    | "ccf"                        { z80Op(0x3F); }
    | "cp" alu_imm                 { z80OpN(0xFE, *$2.ex); }
    | "cp" alu_reg                 { z80Op(0xB8 + $2.number); }
    | "cp" indexed_operand         { z80Indexed($2.number, 0xBE, *$2.ex); }
    | "cpd"                        { z80Op2(0xED, 0xA9); }
    | "cpdr"                       { z80Op2(0xED, 0xB9); }
    | "cpi"                        { z80Op2(0xED, 0xA1); }
    | "cpir"                       { z80Op2(0xED, 0xB1); }
    | "cpl"                        { z80Op(0x2F); }
    | "daa"                        { z80Op(0x27); }
    | "dec" reg8                   { z80Op(0x05 + 8 * $2.number); }
    | "dec" reg16                  { z80Op(0x0B + 16 * $2.number); }
    | "dec" index_reg              { z80Op2($2.number, 0x2B); }
    | "dec" indexed_operand        { z80Indexed($2.number, 0x35, *$2.ex); }
    | "di"                         { z80Op(0xF3); }
    | "djnz" expr_rel              { z80OpE(0x10, *$2.ex); }
    | "ei"                         { z80Op(0xFB); }
    | "ex" "hl" ',' "[sp]"         { z80Op(0xE3); }
    | "ex" "[sp]" ',' "hl"         { z80Op(0xE3); }
    | "ex" "af" ',' "af'"          { z80Op(0x08); }
    | "ex" "af'" ',' "af"          { z80Op(0x08); }
    | "ex" "de" ',' "hl"           { z80Op(0xEB); }
    | "ex" "hl" ',' "de"           { z80Op(0xEB); }
    | "ex" "[sp]" ',' "ix"         { z80Op2(0xDD, 0xE3); }
    | "ex" "ix" ',' "[sp]"         { z80Op2(0xDD, 0xE3); }
    | "ex" "[sp]" ',' "iy"         { z80Op2(0xFD, 0xE3); }
    | "ex" "iy" ',' "[sp]"         { z80Op2(0xFD, 0xE3); }
    | "exx"                        { z80Op(0xD9); }
    | "halt"                       { z80Op2(0x76, 0x00); }
    | "im" expr8                   { parserInterruptMode(*$2.ex); }
    | "in" reg8 ',' '[' expr8 ']'
        { if ($2.number != 7) reportError("Destination operand must be A"); else z80OpN(0xDB, *$5.ex); }
    | "in" reg8 ',' "[c]"          { z80Op2(0xED, 0x40 + 8 * $2.number); }
    | "inc" reg8                   { z80Op(0x04 + 8 * $2.number); }
    | "inc" reg16                  { z80Op(0x03 + 16 * $2.number); }
    | "inc" index_reg              { z80Op2($2.number, 0x23); }
    | "inc" indexed_operand        { z80Indexed($2.number, 0x34, *$2.ex); }
    | "ind"                        { z80Op2(0xED, 0xAA); }
    | "indr"                       { z80Op2(0xED, 0xBA); }
    | "ini"                        { z80Op2(0xED, 0xA2); }
    | "inir"                       { z80Op2(0xED, 0xB2); }
    | "jp" expr16                  { z80JumpNN(0xC3, *$2.ex); }
    | "jp" condition ',' expr16        { z80JumpNN(0xC2 + 8 * $2.number, *$4.ex); }
    | "jp" "[hl]"                  { z80Op(0xE9); }
    | "jp" '[' index_reg ']'       { z80Op2($3.number, 0xE9); }
    | "jr" expr_rel                { z80OpE(0x18, *$2.ex); }
    | "jr" condition ',' expr_rel      { z80JrConditional($2.number, *$4.ex); }
    | "ld" "hl" ',' expr16         { z80OpNN(0x21, *$4.ex); }
    | "ld" "hl" ',' mem_operand    { z80Op2NN(0xED, 0x6B, *$4.ex); }
    | "ld" "sp" ',' "hl"           { z80Op(0xF9); }
    | "ld" "sp" ',' expr16         { z80OpNN(0x31, *$4.ex); }
    | "ld" "sp" ',' mem_operand    { z80Op2NN(0xED, 0x7B, *$4.ex); }
    | "ld" "sp" ',' index_reg      { z80Op2($4.number, 0xF9); }
    | "ld" mem_operand ',' reg16   { z80Op2NN(0xED, 0x43 + 16 * $4.number, *$2.ex); }
    | "ld" mem_operand ',' "a"     { z80OpNN(0x32, *$2.ex); }
    | "ld" mem_operand ',' index_reg  { z80Op2NN($4.number, 0x22, *$2.ex); }
    | "ld" bcde_indirect ',' "a"   { z80Op(0x02 + 16 * $2.number); }
    | "ld" reg8 ',' expr8
        { z80OpN(0x06 + 8 * $2.number, *$4.ex); }
    | "ld" reg8 ',' reg8
        { if ($2.number == 6 && $4.number == 6) reportError("LD [HL],[HL] not allowed"); else z80Op(0x40 + 8 * $2.number + $4.number); }
    | "ld" reg8 ',' indexed_operand
        { if ($2.number == 6) reportError("Can not load into [HL] with indexed adressing"); else z80Indexed($4.number, 0x46 + 8 * $2.number, *$4.ex); }
    | "ld" index_reg ',' mem_operand  { z80Op2NN($2.number, 0x2A, *$4.ex); }
    | "ld" "i" ',' "a"             { z80Op2(0xED, 0x47); }
    | "ld" reg8 ',' bcde_indirect
        { if ($2.number != 7) reportError("Destination operand must be A"); else z80Op(0x0A + 16 * $4.number); }
    | "ld" reg8 ',' mem_operand
        { if ($2.number != 7) reportError("Destination operand must be A"); else z80OpNN(0x3A, *$4.ex); }
    | "ld" reg8 ',' "i"
        { if ($2.number != 7) reportError("Destination operand must be A"); else z80Op2(0xED, 0x57); }
    | "ld" reg16 ',' expr16
        { z80OpNN(0x01 + 16 * $2.number, *$4.ex); }
    | "ld" reg16 ',' mem_operand   { z80Op2NN(0xED, 0x4B + 16 * $2.number, *$4.ex); }
    | "ld" index_reg ',' expr16    { z80Op2NN($2.number, 0x21, *$4.ex); }
    | "ld" indexed_operand ',' expr8  { z80IndexedN($2.number, *$2.ex, *$4.ex); }
    | "ld" indexed_operand ',' reg8
        { if ($4.number == 6) reportError("Can not load from [HL] with indexed adressing"); else z80Indexed($2.number, 0x70 + $4.number, *$2.ex); }
    | "ldd"                        { z80Op2(0xED, 0xA8); }
    | "lddr"                       { z80Op2(0xED, 0xB8); }
    | "ldi"                        { z80Op2(0xED, 0xA0); }
    | "ldir"                       { z80Op2(0xED, 0xB0); }
    | "neg"                        { z80Op2(0xED, 0x44); }
    | "nop"                        { z80Op(0x00); }
    | "or" alu_imm                 { z80OpN(0xF6, *$2.ex); }
    | "or" alu_reg                 { z80Op(0xB0 + $2.number); }
    | "or" indexed_operand         { z80Indexed($2.number, 0xB6, *$2.ex); }
    | "out" '[' expr8 ']' ',' reg8
        { if ($6.number != 7) reportError("Source operand must be A"); else z80OpN(0xD3, *$3.ex); }
    | "out" "[c]" ',' reg8         { z80Op2(0xED, 0x41 + 8 * $4.number); }
    | "outd"                       { z80Op2(0xED, 0xAB); }
    | "otdr"                       { z80Op2(0xED, 0xBB); }
    | "outi"                       { z80Op2(0xED, 0xA3); }
    | "otir"                       { z80Op2(0xED, 0xB3); }
    | "pop" push_reg               { z80Op(0xC1 + 16 * $2.number); }
    | "pop" index_reg              { z80Op2($2.number, 0xE1); }
    | "push" push_reg              { z80Op(0xC5 + 16 * $2.number); }
    | "push" index_reg             { z80Op2($2.number, 0xE5); }
    | "res" bit_number ',' reg8    { z80Op2(0xCB, bitOpcode(0x80, $2.number, $4.number)); }
    | "res" bit_number ',' indexed_operand  { z80IndexedCB($4.number, *$4.ex, bitOpcode(0x86, $2.number, 0)); }
    | "ret"                        { z80Op(0xC9); }
    | "ret" condition              { z80Op(0xC0 + 8 * $2.number); }
    | "reti"                       { z80Op2(0xED, 0x4D); }
    | "retn"                       { z80Op2(0xED, 0x45); }
    | "rl" reg8                    { z80Op2(0xCB, 0x10 + $2.number); }
    | "rl" indexed_operand         { z80IndexedCB($2.number, *$2.ex, 0x16); }
    | "rla"                        { z80Op(0x17); }
    | "rlc" reg8                   { z80Op2(0xCB, 0x00 + $2.number); }
    | "rlc" indexed_operand        { z80IndexedCB($2.number, *$2.ex, 0x06); }
    | "rlca"                       { z80Op(0x07); }
    | "rld"                        { z80Op2(0xED, 0x6F); }
    | "rr" reg8                    { z80Op2(0xCB, 0x18 + $2.number); }
    | "rr" indexed_operand         { z80IndexedCB($2.number, *$2.ex, 0x1E); }
    | "rra"                        { z80Op(0x1F); }
    | "rrc" reg8                   { z80Op2(0xCB, 0x08 + $2.number); }
    | "rrc" indexed_operand        { z80IndexedCB($2.number, *$2.ex, 0x0E); }
    | "rrca"                       { z80Op(0x0F); }
    | "rrd"                        { z80Op2(0xED, 0x67); }
    | "rst" expr8                  { parserRestart(*$2.ex); }
    | "sbc" alu_imm                { z80OpN(0xDE, *$2.ex); }
    | "sbc" alu_reg                { z80Op(0x98 + $2.number); }
    | "sbc" "hl" ',' reg16         { z80Op2(0xED, 0x42 + 16 * $4.number); }
    | "sbc" "a" ',' indexed_operand  { z80Indexed($4.number, 0x9E, *$4.ex); }
    | "scf"                        { z80Op(0x37); }
    | "set" bit_number ',' reg8    { z80Op2(0xCB, bitOpcode(0xC0, $2.number, $4.number)); }
    | "set" bit_number ',' indexed_operand  { z80IndexedCB($4.number, *$4.ex, bitOpcode(0xC6, $2.number, 0)); }
    | "sla" reg8                   { z80Op2(0xCB, 0x20 + $2.number); }
    | "sla" indexed_operand        { z80IndexedCB($2.number, *$2.ex, 0x26); }
    | "sra" reg8                   { z80Op2(0xCB, 0x28 + $2.number); }
    | "sra" indexed_operand        { z80IndexedCB($2.number, *$2.ex, 0x2E); }
    | "srl" reg8                   { z80Op2(0xCB, 0x38 + $2.number); }
    | "sub" alu_imm                { z80OpN(0xD6, *$2.ex); }
    | "sub" alu_reg                { z80Op(0x90 + $2.number); }
    | "sub" "a" ',' indexed_operand  { z80Indexed($4.number, 0x96, *$4.ex); }
    | "xor" alu_imm                { z80OpN(0xEE, *$2.ex); }
    | "xor" alu_reg                { z80Op(0xA8 + $2.number); }
    | "xor" indexed_operand        { z80Indexed($2.number, 0xAE, *$2.ex); }
    ;

%%

namespace {
// Stack blocks handed out to the generated parser; freed here when a fatal
// error unwinds through it.
std::vector<void*> liveStackBlocks;
}

static void* parserStackAlloc(std::size_t size)
{
    void* block = std::malloc(size);
    if (block)
        liveStackBlocks.push_back(block);
    return block;
}

static void parserStackFree(void* block)
{
    for (std::size_t i = 0; i < liveStackBlocks.size(); i++)
        if (liveStackBlocks[i] == block) {
            liveStackBlocks.erase(liveStackBlocks.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    std::free(block);
}

static int yylex()
{
    const TokenCode token = nextToken();
    return token <= 0 ? 0 : token;
}

static void yyerror(const char* message)
{
    if (std::strcmp(message, "memory exhausted") == 0) {
        reportError("parser stack overflow");
        return;
    }
    reportError("parse error");
    hintParseError(yychar);
}

int parseSource()
{
    parserReleaseValues();
    try {
        return yyparse();
    } catch (...) {
        for (void* block : liveStackBlocks)
            std::free(block);
        liveStackBlocks.clear();
        throw;
    }
}
