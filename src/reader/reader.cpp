// Object file reader. Every read goes through one cursor that checks the
// bytes left first, so a malformed file can only ever produce a message.
#include "reader/reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/files.h"

namespace {

// Parses an object file in one forward pass: magic, the two counts, the symbols, then the sections
// with their data and patches. objRead drives it and hands one cursor by reference to the record
// readers, so each record starts where the last one ended. Both counts are read before any record,
// because symbols are checked against the section count and patch programs against the symbol
// count. A failed check throws through all the readers to objRead, which turns it into the
// result's error text.
constexpr std::size_t ObjReadMessageSize = 256;

struct ObjReadFailure {
    std::string message;
};

[[noreturn]] void objReadFail(std::size_t offset, const char* format, ...)
{
    char text[ObjReadMessageSize];
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut to 255 characters and a NUL. The offset prefix is
    // added outside the buffer, so it is never cut.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw ObjReadFailure{"offset " + std::to_string(offset) + ": " + text};
}

class ObjReadCursor {
public:
    ObjReadCursor(const uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::size_t pos() const { return pos_; }
    // Cannot wrap as long as pos_ stays at or below size_; skip relies on its caller for that.
    std::size_t left() const { return size_ - pos_; }

    void need(std::size_t n, const char* what) const
    {
        // Compares with the bytes left instead of adding n to pos_, since that sum could overflow
        // for a huge n.
        if (n > left())
            objReadFail(pos_, "%s truncated (%zu byte%s expected, %zu left)", what, n, n == 1 ? "" : "s", left());
    }

    uint8_t byte(const char* what)
    {
        need(1, what);
        return bytes_[pos_++];
    }

    uint32_t u32(const char* what)
    {
        need(ObjIntSize, what);
        const uint32_t v = objGetLong(bytes_ + pos_);
        pos_ += ObjIntSize;
        return v;
    }

    void skip(std::size_t n) { pos_ += n; } // only after a check of n

    // Keeps the bit pattern, so FF FF FF FF reads as -1.
    int32_t s32(const char* what) { return static_cast<int32_t>(u32(what)); }

    std::string string(const char* what)
    {
        std::string text;
        string(what, text);
        return text;
    }
    void string(const char* what, std::string& text)
    {
        // The search is limited to the bytes left, so a missing NUL is an error and not a read
        // past the end.
        const void* end = left() ? std::memchr(bytes_ + pos_, 0, left()) : nullptr;
        if (!end)
            objReadFail(pos_, "%s not terminated", what);
        std::size_t length = static_cast<const uint8_t*>(end) - (bytes_ + pos_);
        text.assign(reinterpret_cast<const char*>(bytes_ + pos_), length);
        // Steps over the NUL as well: "ab" moves the cursor by 3, an empty string by 1.
        pos_ += length + 1;
    }

    // The next n bytes, in place.
    const uint8_t* take(std::size_t n, const char* what)
    {
        need(n, what);
        // The pointer leads into the caller's buffer and is valid only as long as that is; whoever
        // keeps the bytes has to copy them.
        const uint8_t* at = bytes_ + pos_;
        pos_ += n;
        return at;
    }

    std::vector<uint8_t> block(std::size_t n, const char* what)
    {
        const uint8_t* at = take(n, what);
        return {at, at + n};
    }

    // Rejects a count of records that cannot fit in the bytes left, so that
    // no reservation is ever made from an unchecked number.
    void checkCount(std::size_t countOffset, uint32_t count, std::size_t minBytes, const char* what) const
    {
        // The product is taken in 64 bits: 0x80000000 records of 2 bytes would wrap to 0 in 32
        // bits and pass.
        if (static_cast<uint64_t>(count) * minBytes > left())
            objReadFail(countOffset, "%s count %u does not fit the %zu bytes left (%zu bytes each at least)", what,
                        count, left(), minBytes);
    }

private:
    const uint8_t* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

ObjReadSymbol objReadSymbol(ObjReadCursor& in, uint32_t sectionCount)
{
    ObjReadSymbol symbol;
    symbol.name = in.string("symbol name");
    // The position is noted before the read, so a bad value is reported where it starts and not
    // behind it.
    std::size_t typeAt = in.pos();
    uint8_t type = in.byte("symbol type");
    if (type > static_cast<uint8_t>(ObjSymbolType::ExportedSymbol))
        objReadFail(typeAt, "unknown symbol type %u (0, 1 or 2 expected)", type);
    symbol.type = static_cast<ObjSymbolType>(type);
    // An imported symbol's record ends at its type byte; section and value keep their defaults of
    // -1 and 0.
    if (symbol.type == ObjSymbolType::ImportedSymbol)
        return symbol;

    std::size_t sectionAt = in.pos();
    symbol.section = in.s32("symbol section index");
    // Only an exported constant stands outside every section.
    if (symbol.section == -1 && symbol.type == ObjSymbolType::LocalSymbol)
        objReadFail(sectionAt, "section index -1 belongs to exported constants only");
    // The sign is tested before the cast, so -1 never turns into a huge index. With 3 sections, 0
    // to 2 pass.
    if (symbol.section < -1 || (symbol.section >= 0 && static_cast<uint32_t>(symbol.section) >= sectionCount))
        objReadFail(sectionAt, "symbol section index %d past the %u sections", symbol.section, sectionCount);
    symbol.value = in.s32("symbol value");
    return symbol;
}

// Checks a translated program: known opcodes, whole operands and symbol
// indexes inside the symbol list. `start` is the program's file offset.
void objReadCheckProgram(std::span<const uint8_t> rpn, std::size_t start, uint32_t symbolCount)
{
    RpnStep step;
    for (RpnCursor cursor(rpn); !cursor.atEnd();) {
        switch (cursor.next(step)) {
        case RpnFault::UnknownOpcode:
            objReadFail(start + step.at, "unknown RPN opcode 0x%02x", step.code);
        case RpnFault::CutOperand:
            objReadFail(start + step.operandAt(),
                        "RPN operand of opcode 0x%02x truncated (%d bytes expected, %zu left)", step.code,
                        objRpnOperandSize(step.code), rpn.size() - step.operandAt());
        case RpnFault::None:
            break;
        }
        if (objRpnNamesSymbol(step.op()) && step.operand >= symbolCount)
            objReadFail(start + step.operandAt(), "symbol index %u past the %u symbols", step.operand, symbolCount);
    }
}

// Fills a patch record in place: an object holds a patch for nearly every
// relocatable operand, so the reader copies nothing it need not.
void objReadPatch(ObjReadCursor& in, const ObjReadSection& section, uint32_t symbolCount, ObjReadPatch& patch)
{
    in.string("patch file name", patch.fileName);
    patch.line = in.s32("patch line");
    std::size_t offsetAt = in.pos();
    patch.offset = in.u32("patch offset");
    std::size_t kindAt = in.pos();
    uint8_t kind = in.byte("patch kind");
    if (kind > static_cast<uint8_t>(PatchKind::LongBig))
        objReadFail(kindAt, "unknown patch kind %u (0 to 4 expected)", kind);
    patch.kind = static_cast<PatchKind>(kind);
    uint32_t width = objPatchWidth(patch.kind);
    // Two tests, because the subtraction would wrap for an offset past the size. With size 10 and
    // width 4, offset 6 is the last that passes.
    if (patch.offset > section.size || section.size - patch.offset < width)
        objReadFail(offsetAt, "patch offset %u with width %u past the section's %u bytes", patch.offset, width,
                    section.size);

    std::size_t lengthAt = in.pos();
    uint32_t length = in.u32("patch program length");
    // take would refuse this length too, but would report the program's offset; this names the
    // length field.
    if (length > in.left())
        objReadFail(lengthAt, "patch program length %u does not fit the %zu bytes left", length, in.left());
    std::size_t programAt = in.pos();
    patch.rpn.assign(in.take(length, "patch program"), length);
    objReadCheckProgram(patch.rpn, programAt, symbolCount);
}

ObjReadSection objReadSection(ObjReadCursor& in, uint32_t symbolCount)
{
    ObjReadSection section;
    section.size = in.u32("section size");
    std::size_t kindAt = in.pos();
    uint8_t kind = in.byte("section kind");
    if (!objKnownSectionKind(kind))
        objReadFail(kindAt, "unknown section kind %u (0, 2, 3, 5, 6, 7 or 8 expected)", kind);
    section.kind = static_cast<SectionKind>(kind);
    section.org = in.s32("section org");
    section.bank = in.s32("section bank");
    // Kinds without data end here, with no patch count in the file; size is still set, while data
    // and patches stay empty.
    if (!objKindCarriesData(section.kind))
        return section;

    section.data = in.block(section.size, "section data");
    std::size_t countAt = in.pos();
    uint32_t count = in.u32("patch count");
    in.checkCount(countAt, count, ObjMinPatchBytes, "patch");
    section.patches.reserve(count);
    section.patches.resize(count);
    // Only patches changes while section is lent out as const; objReadPatch reads nothing of it
    // but size.
    for (ObjReadPatch& patch : section.patches)
        objReadPatch(in, section, symbolCount, patch);
    return section;
}

} // namespace

ObjReadResult objRead(const uint8_t* bytes, std::size_t size)
{
    ObjReadResult result;
    try {
        ObjReadCursor in(bytes, size);
        // The size test comes first, so memcmp never looks past a short input, and the skip below
        // is covered by it.
        if (size < ObjMagicSize || std::memcmp(bytes, ObjMagic, ObjMagicSize) != 0)
            objReadFail(0, "magic \"%s\" expected", ObjMagic);
        in.skip(ObjMagicSize);
        uint32_t symbolCount = in.u32("symbol count");
        uint32_t sectionCount = in.u32("section count");

        // 4 and 8 are the file offsets of the two counts, used to report a bad one.
        in.checkCount(4, symbolCount, ObjMinSymbolBytes, "symbol");
        result.object.symbols.reserve(symbolCount);
        for (uint32_t i = 0; i < symbolCount; ++i)
            result.object.symbols.push_back(objReadSymbol(in, sectionCount));

        // Made only now, so that the bytes left no longer include the symbols. Until here the
        // symbols were checked against an unconfirmed section count, but a bad one still fails the
        // whole file.
        in.checkCount(8, sectionCount, ObjMinSectionBytes, "section");
        result.object.sections.reserve(sectionCount);
        for (uint32_t i = 0; i < sectionCount; ++i)
            result.object.sections.push_back(objReadSection(in, symbolCount));

        if (in.left() != 0)
            objReadFail(in.pos(), "end of file expected after the last section, %zu more bytes", in.left());
        result.ok = true;
    } catch (const ObjReadFailure& failure) {
        // Drops the records read so far, so a failed result never carries half an object. Other
        // exceptions, such as a failed allocation, pass through to the caller.
        result.object = ObjReadFile{};
        result.error = failure.message;
    }
    return result;
}

ObjReadResult objRead(std::string_view bytes)
{
    // The length comes from the view, so NUL bytes in the data do not end it.
    return objRead(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool objReadFileBytes(const std::string& name, std::string& bytes, std::string& error)
{
    return readWholeFile(name, ObjReadMaxFileBytes, bytes, error);
}

std::string objShowName(std::string_view text)
{
    std::string shown;
    for (unsigned char c : text) {
        if (c == '\\' || c == '"') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}
