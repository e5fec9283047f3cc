// The linker: places the sections of several object files in the Z80's
// memory, resolves their symbols, evaluates every patch program and hands
// the result to one writer per output format.
//
//   linkObjects      objects in link order + settings  ->  LinkResult
//   linkWrite        LinkResult + format + options     ->  the output's bytes
//   linkWriteMap     LinkResult + format               ->  the map's text
//   linkWriteLabels  LinkResult                        ->  the label file
//   linkMain         the quorvex-link program
//
// Every problem goes through one funnel (linkReport) into a LinkDiag, in
// the order found; a link with any error writes nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/objformat.h"
#include "reader/reader.h"

// ---- Limits and the memory model --------------------------------------

constexpr uint32_t LinkMemorySize = 0x10000; // the Z80's address space
constexpr uint32_t LinkPageStart = 0x4000;   // the window of a Flash page
constexpr uint32_t LinkPageSize = 0x4000;
constexpr int32_t LinkBankMin = 1, LinkBankMax = 255; // the Flash pages a section may name
constexpr int32_t LinkByteMin = -128, LinkByteMax = 255;
constexpr int32_t LinkWordMin = -32768, LinkWordMax = 65535;
constexpr uint32_t LinkDefaultBase = 0x9D95; // userMem: where a program starts

// The areas that sections without an origin are placed in, one per kind.
enum class LinkArea : uint8_t { Code, Bss, SaveScreen, StatVars, TextShadow, PlotScreen };
constexpr std::size_t LinkAreaCount = 6;

struct LinkAreaRange {
    uint32_t start = 0;
    uint32_t size = 0; // start + size <= LinkMemorySize
};

// Where each area lies; the code area's default size reaches the end of
// memory from its start.
struct LinkMemory {
    LinkAreaRange areas[LinkAreaCount];
};
LinkMemory linkDefaultMemory();

// The area name as on the command line and in the map ("code", "bss", ...).
const char* linkAreaName(LinkArea area);
std::optional<LinkArea> linkAreaByName(const std::string& name);
// The area a section kind is placed in (the reserved data kind 3 is code).
LinkArea linkAreaOf(SectionKind kind);

struct LinkSettings {
    LinkMemory memory = linkDefaultMemory();
    uint8_t fill = 0; // the byte of gaps between data-carrying sections
    // Linking a Flash application: page 0 gets the branch table of the
    // labels named here and of the exported labels named far_... (link/branch.h).
    bool app = false;
    std::vector<std::string> branches;
};

// ---- Messages -----------------------------------------------------------

// A hint follows the message it explains with advice; it counts as nothing.
enum class LinkSeverity : uint8_t { Error, Warning, Hint };

struct LinkMessage {
    LinkSeverity severity = LinkSeverity::Error;
    std::string where; // "file.asm:12" or "file.o" (or the program's name)
    std::string text;
};

struct LinkDiag {
    std::vector<LinkMessage> messages; // in the order reported
    std::size_t errors = 0;
    bool failed() const { return errors != 0; }
};

// The one funnel of the linker's messages: printf-style text.
[[gnu::format(printf, 4, 5)]] void linkReport(LinkDiag& diag, LinkSeverity severity, const std::string& where,
                                              const char* format, ...);
// "where: error: text" / "where: warning: text" / "where: hint: text".
std::string linkMessageLine(const LinkMessage& message);
// printf-style formatting into a string, for texts built in pieces.
[[gnu::format(printf, 1, 2)]] std::string linkFormat(const char* format, ...);
// "$9D95": a 16-bit or longer address in upper-case hex.
std::string linkHex(uint32_t value);

// ---- Input and result ---------------------------------------------------

struct LinkObject {
    std::string name; // as given on the command line; names it in messages
    ObjReadFile file;
};

// One placed section, in link order (objects in order, sections in file order).
struct LinkSection {
    std::size_t object = 0; // index into the objects
    uint32_t index = 0;     // section index in its object file
    SectionKind kind = SectionKind::Code;
    uint32_t address = 0; // first byte; in the page window for a banked one
    uint32_t size = 0;
    int32_t bank = -1; // -1: none (then BANK gives 0); else LinkBankMin..LinkBankMax
    int32_t org = -1;  // the fixed origin, or -1 when placed
    bool carriesData = false;
    bool placed = false;    // false when it found no room (an error was reported)
    std::string firstLabel; // the label at its lowest offset, "" when it has none
};

enum class LinkSymbolKind : uint8_t { Local, Exported, Constant };

// A defined symbol of some object with its final value (imports are the
// exports they resolve to; the "@" positions are not listed).
struct LinkSymbol {
    std::string name;
    std::size_t object = 0;
    LinkSymbolKind kind = LinkSymbolKind::Local;
    int32_t section = -1; // index into LinkResult::sections, -1 for a constant
    int32_t value = 0;    // the address, or the constant
};

// The bytes of the data-carrying sections of one address space, from the
// lowest address of any of them to the end of the highest, gaps filled.
struct LinkImage {
    int32_t bank = -1; // -1: the unbanked 64 KiB; else a Flash page
    uint32_t start = 0;
    std::vector<uint8_t> bytes;
    bool empty() const { return bytes.empty(); }
};

struct LinkResult {
    std::vector<LinkObject> objects;
    std::vector<std::size_t> firstSection; // per object: its section 0 in `sections`
    std::vector<LinkSection> sections;     // link order
    std::vector<LinkSymbol> symbols;       // objects in order, symbols in file order
    LinkSettings settings;
    LinkImage image;              // the unbanked data-carrying sections
    std::vector<LinkImage> pages; // one per bank that holds data, by bank
    LinkDiag diag;
    bool branchTable = false; // the last object is the branch table the linker made
    bool ok() const { return !diag.failed(); }
    bool hasBanks() const;
};

// Links the objects: placement, symbol resolution, every patch. Problems
// land in the result's diag; the image is complete only when ok().
LinkResult linkObjects(std::vector<LinkObject> objects, const LinkSettings& settings = {});

// The section as messages name it:
//   a.o section 2 (code, 12 bytes), first label 'start'
std::string linkSectionName(const LinkResult& result, std::size_t section);
// The section of an object's section index.
const LinkSection& linkSectionOf(const LinkResult& result, std::size_t object, uint32_t index);

// ---- Pieces, for the formats and the tests ------------------------------

// The value and bank of each symbol a program may name.
struct LinkValue {
    int32_t value = 0;
    int32_t bank = 0;
};

enum class LinkEvalStatus : uint8_t { Ok, DivideByZero, RemainderByZero, Malformed };
struct LinkEval {
    LinkEvalStatus status = LinkEvalStatus::Ok;
    int32_t value = 0;
    std::string problem; // for Malformed: "stack underflow at byte 5", ...
};

// Runs a translated program (symbol operands are indexes into `symbols`).
LinkEval linkEvaluate(std::span<const uint8_t> rpn, const std::vector<LinkValue>& symbols);
// The same with the caller's stack, kept from one program to the next.
LinkEval linkEvaluate(std::span<const uint8_t> rpn, const std::vector<LinkValue>& symbols, std::vector<int32_t>& stack);

// Whether a patch of this kind can hold the value (bytes -128..255, words
// -32768..65535, longs anything).
bool linkFits(PatchKind kind, int32_t value);

// One Intel HEX record: ':', count, address, type, data and checksum in
// upper-case hex digits, then the line end.
void linkHexRecord(std::string& out, uint8_t type, uint16_t address, const uint8_t* bytes, std::size_t n,
                   std::string_view lineEnd);

// ---- Output formats -------------------------------------------------------

enum class LinkFormatId : uint8_t { Binary, IntelHex, Ti8xp, Ti8xv, Ti8xk };

struct LinkOptions;
// A writer turns a linked result into the output's bytes, or reports why
// it cannot (and returns false).
using LinkWriter = bool (*)(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag);

struct LinkFormatRow {
    LinkFormatId id;
    const char* name;          // for -f
    const char* extensions[3]; // output names that choose it, nullptr-ended
    LinkWriter write;
};
// Every format, the default (binary) first.
const std::vector<LinkFormatRow>& linkFormats();
const LinkFormatRow* linkFormatByName(const std::string& name);
// The format an output name asks for: by its extension, else binary.
const LinkFormatRow& linkFormatForOutput(const std::string& output);
// The format the options choose: -f, else the output's name; none without either.
const LinkFormatRow* linkChosenFormat(const LinkOptions& options);

bool linkWriteBinary(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag);
bool linkWriteIntelHex(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag);
// A TI-83 Plus program (.8xp): the image from $9D95, named and checked by
// the rules of link/ti8xp.h.
bool linkWrite8xp(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag);
// A TI-83 Plus appvar (.8xv): the image from its lowest address, named and
// checked by the rules of link/ti8xv.h.
bool linkWrite8xv(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag);

// For the formats without Flash pages: reports each banked section, with
// link8xBankedText for `holder` ("" for the plain form); true when none.
bool linkRefuseBanks(const LinkResult& result, std::string_view holder, LinkDiag& diag);
// A variable's name: -n's, else the output's base name in upper case ("A"
// when nothing is written). One from the output that `check` refuses is
// reported with the way to choose another, and gives nullopt.
std::optional<std::string> link8xVariableName(const LinkOptions& options, std::string (*check)(std::string_view),
                                              LinkDiag& diag);
// A built variable file (.8xp, .8xv) into out, or each of its errors
// reported; false when there was one.
struct Link8xpResult;
bool link8xTakeFile(const Link8xpResult& file, std::string& out, LinkDiag& diag);
// A Flash application (.8xk): page 0 from the unbanked sections, page n
// from bank n, signed; the rules of link/ti8xk.h.
bool linkWrite8xk(const LinkResult& result, const LinkOptions& options, std::string& out, LinkDiag& diag);
// The map: sections by address, each with its symbols, the constants, then
// each area's use; for the 8xp format also the part of the code that can run.
std::string linkWriteMap(const LinkResult& result, std::optional<LinkFormatId> format = std::nullopt);
// The label file of --labels: "NAME = $XXXX" for every symbol with an
// address, by address and name; those of banked sections as comments
// ("; NAME = $XXXX") after a "; bank N" line ("; page N" for the 8xk
// format). A name that several objects carry is written OBJECT:NAME, OBJECT
// the object's file name without folders and extension (with #N, its place
// in the link, when two objects share it).
std::string linkWriteLabels(const LinkResult& result, std::optional<LinkFormatId> format = std::nullopt);

// ---- Command line -----------------------------------------------------------

struct LinkOptions {
    std::vector<std::string> objects;
    std::string output;                 // "" : link and report only
    std::string map;                    // "" : no map
    std::string labels;                 // "" : no label file
    std::optional<LinkFormatId> format; // none: from the output's name
    LinkSettings settings;
    bool codeSizeGiven = false; // --area code=ADDR:SIZE fixed the code area's size
    bool verbose = false;
    bool help = false;
    bool version = false;
    // The variable of the 8xp and 8xv formats: name (none: from the output's
    // name), comment (none: the default), type (8xp) and where it is kept.
    std::optional<std::string> programName;
    std::optional<std::string> comment;
    bool unprotected = false;
    bool archived = false;
    bool codeStartGiven = false; // --base or --area code= moved the code area
    // The 8xk format's header and signature (the name is programName's).
    std::optional<uint8_t> revision, build;
    bool splash = false;
    bool addPage = false;
    std::string keyFile; // "" : the built-in key 0104
    std::string keyText; // the key file's text, read by the driver
};

// Reads the arguments (without the program name); problems are reported
// with the program's name as `where`.
LinkOptions linkParseArgs(const std::vector<std::string>& args, LinkDiag& diag);
// Warns about 8xp and 8xv options given for an output of another format.
void link8xpCheckOptions(const LinkOptions& options, LinkDiag& diag);
// The same for the 8xk options.
void link8xkCheckOptions(const LinkOptions& options, LinkDiag& diag);
// Warns when the label file of an app is named so that the emulator would
// not give its labels to the app of that name (the one its header carries).
void linkLabelsCheckAppName(const LinkOptions& options, std::string_view name, LinkDiag& diag);
// The usage text of -h, built from the option table.
std::string linkUsage();
// A number as options take it: $hex, 0xhex or decimal.
std::optional<uint32_t> linkParseNumber(const std::string& text);

constexpr const char* LinkProgramName = "quorvex-link";

// The whole program: returns its exit status (0, or 1 on any error).
int linkMain(int argc, char** argv);
