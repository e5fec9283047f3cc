// The listing's rows, gathered through the hooks and streamed to a temporary file.
#include "listing/listing.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/files.h"
#include "format/objformat.h"
#include "input/buffer.h"
#include "input/context.h"
#include "output/section.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"

bool listActive = false;

namespace {

// A file as written and as the assembler reads it (normalised: the same
// length, line ends and comments blanked), with where its lines start.
struct ListSource {
    std::string name;
    std::string raw;
    std::string text;
    std::vector<uint32_t> lineStarts;
    // Where the file's own lines end: the line feed the reader appends
    // after a final line end makes no line of the file.
    int64_t linesEnd = 0;
};

// Where a buffer's text lies in a file: buffer offset x is offset base + x
// of source's text. A macro or repeat body is a piece of the file it was
// written in; without a source the text is known only as the buffer holds it.
struct ListSpan {
    const ListSource* source = nullptr;
    int64_t base = 0;
};

// One level of the context stack as listed: its text, and the last line
// listed in this run of it (a line is listed once per run).
struct ListLevel {
    ListSpan span;
    int64_t lastListed = -1;
};

// A range of a source's text passed over by IF.
struct ListRange {
    const ListSource* source;
    int64_t from, to;
};

std::string listOutputFileName;
// Every source read, kept for the run (spans of macros refer to them), and
// the latest of each name.
std::vector<std::unique_ptr<ListSource>> listSourceStore;
std::unordered_map<std::string, const ListSource*> listSources;
std::unordered_map<std::string, ListSpan> listMacroSpans;
ListSpan listLastCapture;
std::vector<ListLevel> listLevels;
std::vector<ListRange> listSkips;
// Rows not yet handed to the file: written out each ListFlushBytes, so a
// long listing is never held whole.
std::string listRows;
constexpr std::size_t ListFlushBytes = 1 << 20;
// The listing's file while pass 2 runs; it keeps the first failure.
OutputFile listFile;

void listFlush()
{
    if (listFile.isOpen() && !listRows.empty())
        listFile.write(listRows);
    listRows.clear();
}
const ListSource* listShownSource = nullptr;

// Where the text not yet listed starts: a buffer position on a level.
struct ListAnchor {
    bool valid = false;
    LexBuffer* buffer = nullptr;
    int64_t offset = 0;
    std::size_t level = 0;
    int32_t line = 0;         // the context's line number there
    std::string unmappedText; // the line from there, when not in a source
} listAnchor;

// The bytes not yet shown: the section and offset where they start.
struct ListBytesStart {
    Section* section = nullptr;
    uint32_t offset = 0;
    std::size_t patches = 0;
    uint64_t unfilled = 0;
} listBytes;

void listMarkBytesStart()
{
    listBytes.section = currentSection;
    listBytes.offset = static_cast<uint32_t>(currentOffset);
    listBytes.patches = currentSection ? currentSection->patches.size() : 0;
    listBytes.unfilled = sectUnfilledBytes;
}

bool listIsBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The file's source when its text is the one the buffer holds; read again
// from the file (the buffer's text is normalised), null when it differs.
const ListSource* listSourceFor(const std::string& name, const LexBuffer* buffer)
{
    auto matches = [buffer](const ListSource& source) {
        return source.text.size() == buffer->length &&
               std::memcmp(source.text.data(), buffer->text, buffer->length) == 0;
    };
    auto found = listSources.find(name);
    if (found != listSources.end() && matches(*found->second))
        return found->second;
    // Only a regular file reads the same again (a pipe would wait for a
    // writer that never comes).
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error))
        return nullptr;
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return nullptr;
    auto source = std::make_unique<ListSource>();
    source->name = name;
    source->raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string work = source->raw + "\n";
    normaliseText(work.data());
    source->text = std::move(work);
    if (!matches(*source))
        return nullptr;
    const bool endsWithLineEnd = source->raw.empty() || source->raw.back() == '\n' || source->raw.back() == '\r';
    source->linesEnd = static_cast<int64_t>(endsWithLineEnd ? source->raw.size() : source->text.size());
    source->lineStarts.push_back(0);
    for (std::size_t i = 0; i + 1 < source->text.size(); i++)
        if (source->text[i] == '\n')
            source->lineStarts.push_back(static_cast<uint32_t>(i + 1));
    const ListSource* kept = source.get();
    listSourceStore.push_back(std::move(source));
    listSources[name] = kept;
    return kept;
}

// A NUL or a carriage return inside a string would break the row.
void listPrintable(std::string& text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            c = '?';
}

std::size_t listLineOf(const ListSource& source, int64_t offset)
{
    auto after = std::upper_bound(source.lineStarts.begin(), source.lineStarts.end(), static_cast<uint32_t>(offset));
    return static_cast<std::size_t>(after - source.lineStarts.begin()) - 1;
}

// Offset just past the line's line feed.
int64_t listLineEnd(const ListSource& source, std::size_t line)
{
    return line + 1 < source.lineStarts.size() ? source.lineStarts[line + 1] : static_cast<int64_t>(source.text.size());
}

// The line as written, without its line end; scratch holds it when a
// control character had to be replaced.
std::string_view listRawLine(const ListSource& source, std::size_t line, std::string& scratch)
{
    const std::size_t from = source.lineStarts[line];
    std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(listLineEnd(source, line)) - 1, source.raw.size());
    std::string_view text = std::string_view(source.raw).substr(from, to - from);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
        return text;
    scratch.assign(text);
    listPrintable(scratch);
    return scratch;
}

constexpr char ListHexDigits[] = "0123456789ABCDEF";

// Right-aligned in a field of width characters.
void listPutNumber(int64_t value, int width)
{
    char text[32]; // room beyond the 20 digits and sign, which GCC cannot prove under LTO
    const auto result = std::to_chars(text, text + sizeof text, value);
    const int length = static_cast<int>(result.ptr - text);
    if (length < width)
        listRows.append(static_cast<std::size_t>(width - length), ' ');
    listRows.append(text, static_cast<std::size_t>(length));
}

// At least digits hex digits, upper case.
void listPutHex(uint32_t value, int digits)
{
    char text[8];
    int length = 0;
    do {
        text[length++] = ListHexDigits[value & 0xF];
        value >>= 4;
    } while (value || length < digits);
    while (length)
        listRows += text[--length];
}

// "sec:offs" of a row's first byte, or blanks; then two blanks.
void listPutLocation(const Section* section, uint32_t offset)
{
    if (!section) {
        listRows.append(10, ' ');
        return;
    }
    listPutNumber(section->index, 3);
    listRows += ':';
    listPutHex(offset, 4);
    listRows += "  ";
}

// The bytes field: two hex digits and a mark ('*' for a byte a patch
// fills) per byte, padded to ListBytesPerRow bytes.
void listPutBytes(const uint8_t* bytes, const bool* patched, int count)
{
    for (int i = 0; i < ListBytesPerRow; i++) {
        if (i < count) {
            listRows += ListHexDigits[bytes[i] >> 4];
            listRows += ListHexDigits[bytes[i] & 0xF];
            listRows += patched[i] ? '*' : ' ';
        } else {
            listRows += "   ";
        }
    }
}

// Ends the row without trailing blanks.
void listEndRow()
{
    while (!listRows.empty() && listRows.back() == ' ')
        listRows.pop_back();
    listRows += '\n';
    if (listRows.size() >= ListFlushBytes)
        listFlush();
}

// The depth (with '-' for a skipped line), the line number and the text.
void listPutLine(std::size_t depth, bool skipped, int64_t line, std::string_view text)
{
    listRows += ' ';
    listPutNumber(static_cast<int64_t>(depth), 2);
    listRows += skipped ? '-' : ' ';
    listRows += ' ';
    listPutNumber(line, 5);
    listRows += "  ";
    listRows += text;
    listEndRow();
}

// A row without bytes.
void listTextRow(std::size_t depth, bool skipped, int64_t line, std::string_view text)
{
    listPutLocation(nullptr, 0);
    listPutBytes(nullptr, nullptr, 0);
    listPutLine(depth, skipped, line, text);
}

// Which bytes of the row a patch fills (kept: a row per line).
std::vector<bool> listPatched;

// A row with the bytes made since listBytes, and continuation rows.
void listRowWithBytes(std::size_t depth, int64_t line, std::string_view text)
{
    Section* section = currentSection;
    const bool same = section && section == listBytes.section;
    const uint32_t start = same ? listBytes.offset : static_cast<uint32_t>(currentOffset);
    uint32_t count = same ? static_cast<uint32_t>(currentOffset) - start : 0;
    // A line that only reserved space shows none; nor does a kind without data.
    if (!section || !objKindCarriesData(section->kind) || sectUnfilledBytes - listBytes.unfilled == count)
        count = 0;
    // Never past the bytes the buffer holds.
    if (count && std::size_t{start} + count > section->data.size())
        count = start < section->data.size() ? static_cast<uint32_t>(section->data.size() - start) : 0;
    listPatched.assign(count, false);
    std::vector<bool>& patched = listPatched;
    if (same) {
        for (std::size_t i = listBytes.patches; i < section->patches.size(); i++) {
            const Patch& patch = section->patches[i];
            const uint32_t width = patch.kind == PatchKind::Byte                                               ? 1
                                   : (patch.kind == PatchKind::WordLittle || patch.kind == PatchKind::WordBig) ? 2
                                                                                                               : 4;
            for (uint32_t b = 0; b < width; b++)
                if (patch.offset + b >= start && patch.offset + b < start + count)
                    patched[patch.offset + b - start] = true;
        }
    }
    for (uint32_t at = 0; at == 0 || at < count; at += ListBytesPerRow) {
        const int n = static_cast<int>(std::min<uint32_t>(ListBytesPerRow, count - at));
        uint8_t bytes[ListBytesPerRow] = {};
        bool marks[ListBytesPerRow] = {};
        for (int i = 0; i < n; i++) {
            bytes[i] = section->data[start + at + i];
            marks[i] = patched[at + i];
        }
        listPutLocation(section, start + at);
        listPutBytes(bytes, marks, n);
        if (at == 0)
            listPutLine(depth, false, line, text);
        else
            listEndRow();
        if (count == 0)
            break;
    }
    listMarkBytesStart();
}

bool listInSkip(const ListSource* source, int64_t from, int64_t to)
{
    for (const ListRange& range : listSkips)
        if (range.source == source && from >= range.from && to <= range.to)
            return true;
    return false;
}

void listShowSource(const ListSource* source)
{
    if (source == listShownSource)
        return;
    listShownSource = source;
    listRows += "; " + source->name + "\n";
}

// Lists the text from the anchor up to end (a position in the anchor's
// buffer): each line of it not listed yet in this run of its level, the
// first with the bytes made since the last row.
void listCloseSegment(const char* end)
{
    if (!listAnchor.valid)
        return;
    listAnchor.valid = false;
    LexBuffer* buffer = listAnchor.buffer;
    ListLevel& level = listLevels[listAnchor.level];
    const int64_t endOffset = end - buffer->text;
    const ListSource* source = level.span.source;
    const bool mapped = source && listAnchor.offset >= 0 && listAnchor.offset <= static_cast<int64_t>(buffer->length);
    bool bytesShown = false;
    if (!mapped) {
        if (endOffset > listAnchor.offset && !listIsBlank(listAnchor.unmappedText)) {
            listRowWithBytes(listAnchor.level, listAnchor.line, listAnchor.unmappedText);
            bytesShown = true;
        }
    } else {
        const int64_t from = level.span.base + listAnchor.offset;
        const int64_t to =
            std::min<int64_t>(level.span.base + std::max(endOffset, listAnchor.offset), source->linesEnd);
        if (to > from) {
            const std::size_t first = listLineOf(*source, from);
            const std::size_t last = listLineOf(*source, to - 1);
            for (std::size_t line = first; line <= last; line++) {
                if (static_cast<int64_t>(line) <= level.lastListed)
                    continue;
                const int64_t lineStart = source->lineStarts[line];
                const int64_t lineEnd = listLineEnd(*source, line);
                const int64_t coveredFrom = std::max(from, lineStart);
                const int64_t coveredTo = std::min(to, lineEnd);
                const bool whole = coveredFrom == lineStart && coveredTo == lineEnd;
                if (!whole && listIsBlank(std::string_view(source->text).substr(coveredFrom, coveredTo - coveredFrom)))
                    continue;
                level.lastListed = static_cast<int64_t>(line);
                listShowSource(source);
                const bool skipped = listInSkip(source, lineStart, lineEnd);
                std::string scratch;
                const std::string_view text = listRawLine(*source, line, scratch);
                if (!skipped && !bytesShown) {
                    listRowWithBytes(listAnchor.level, static_cast<int64_t>(line) + 1, text);
                    bytesShown = true;
                } else {
                    listTextRow(listAnchor.level, skipped, static_cast<int64_t>(line) + 1, text);
                }
            }
        }
    }
    listSkips.clear();
}

// The text not yet listed starts at the current buffer's cursor.
void listSetAnchor()
{
    listAnchor.valid = true;
    listAnchor.buffer = currentBuffer;
    listAnchor.offset = currentBuffer->cursor - currentBuffer->text;
    listAnchor.level = contextStack.size();
    listAnchor.line = currentLine;
    listAnchor.unmappedText.clear();
    const ListSpan& span = listLevels[listAnchor.level].span;
    if (!span.source || listAnchor.offset < 0 || listAnchor.offset > static_cast<int64_t>(currentBuffer->length)) {
        const char* p = currentBuffer->cursor;
        const char* stop = p;
        while (*stop && *stop != '\n')
            stop++;
        listAnchor.unmappedText.assign(p, stop);
        listPrintable(listAnchor.unmappedText);
    }
}

// The span of a text read at the cursor's place in the current level.
ListSpan listSpanAt(const char* position)
{
    const ListSpan& span = listLevels[contextStack.size()].span;
    const int64_t offset = position - currentBuffer->text;
    if (!span.source || offset < 0 || offset > static_cast<int64_t>(currentBuffer->length))
        return {};
    return {span.source, span.base + offset};
}

void listContextEvent(ContextEvent event)
{
    const std::size_t depth = contextStack.size();
    switch (event) {
    case ContextEvent::Entered: {
        if (listAnchor.valid)
            listCloseSegment(listAnchor.buffer->cursor);
        ListSpan span;
        switch (currentKind) {
        case ContextKind::FileContext:
            span = {listSourceFor(currentName, currentBuffer), 0};
            break;
        case ContextKind::MacroContext:
            if (auto found = listMacroSpans.find(currentName); found != listMacroSpans.end())
                span = found->second;
            break;
        case ContextKind::RepeatContext:
            span = listLastCapture;
            break;
        }
        listLevels.resize(depth + 1);
        listLevels[depth] = ListLevel{span, -1};
        listSetAnchor();
        break;
    }
    case ContextEvent::Leaving:
        if (listAnchor.valid)
            listCloseSegment(currentBuffer->cursor);
        break;
    case ContextEvent::Restarted:
        listLevels[depth].lastListed = -1;
        listSetAnchor();
        break;
    case ContextEvent::Resumed:
        listLevels.resize(depth + 1);
        listSetAnchor();
        break;
    }
}

std::string listHex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "$%04X", value);
    return text;
}

std::string listPad(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

void listSectionTable(std::string& out)
{
    out += "\n; sections\n; index  kind        origin  bank  size    name\n";
    for (const auto& section : sectionList) {
        char index[16];
        std::snprintf(index, sizeof index, "%7u", section->index);
        std::string row = std::string(index) + "  " + listPad(objKindName(section->kind), 10) + "  " +
                          listPad(section->org < 0 ? "-" : listHex(static_cast<uint32_t>(section->org)), 6) + "  " +
                          listPad(section->bank < 0 ? "-" : std::to_string(section->bank), 4) + "  " +
                          listPad(listHex(section->size), 6) + "  \"" + section->name + "\"\n";
        out += row;
    }
}

struct ListSymbolRow {
    std::string name, kind, section, value, linkage;
};

void listSymbolTable(std::string& out)
{
    std::vector<ListSymbolRow> rows;
    forEachRecord([&rows](Symbol* s) {
        const uint32_t f = s->flags;
        if (isPredefinedName(s->name) || !(f & (SymbolFlags::Defined | SymbolFlags::Import | SymbolFlags::Export)))
            return;
        ListSymbolRow row;
        row.name = (f & SymbolFlags::Local) && s->scope ? std::string(s->scope->name) + std::string(s->name)
                                                        : std::string(s->name);
        row.section = "-";
        row.value = listHex(static_cast<uint32_t>(s->value));
        if (f & SymbolFlags::Macro) {
            row.kind = "macro";
            row.value = "-";
        } else if (f & SymbolFlags::Equs) {
            row.kind = "equs";
            row.value = "\"" + symbolText(s) + "\"";
            for (char& c : row.value)
                if (static_cast<unsigned char>(c) < 0x20)
                    c = ' ';
        } else if (f & SymbolFlags::Label) {
            row.kind = "label";
            if (s->section)
                row.section = std::to_string(s->section->index);
        } else if (f & SymbolFlags::Equ) {
            row.kind = "equ";
        } else if (f & SymbolFlags::Set) {
            row.kind = "set";
        } else {
            row.kind = "-";
            row.value = "-";
        }
        if (f & SymbolFlags::Import)
            row.linkage = "imported";
        else if (f & SymbolFlags::Export)
            row.linkage = "exported";
        rows.push_back(std::move(row));
    });
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ListSymbolRow& a, const ListSymbolRow& b) { return a.name < b.name; });
    std::size_t width = 4;
    for (const ListSymbolRow& row : rows)
        width = std::max(width, std::min(row.name.size(), ListNameColumn));
    out += "\n; symbols\n; " + listPad("name", width) + "  kind   section  value   linkage\n";
    for (const ListSymbolRow& row : rows) {
        std::string line = "  " + listPad(row.name, width) + "  " + listPad(row.kind, 5) + "  " +
                           listPad(row.section, 7) + "  " + listPad(row.value, 6) + "  " + row.linkage;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
}

} // namespace

void listSetOutputName(const char* name)
{
    listOutputFileName = name;
}

const std::string& listOutputName()
{
    return listOutputFileName;
}

bool listRequested()
{
    return !listOutputFileName.empty();
}

void listBeginPass(const char* sourceName)
{
    listDiscard();
    listFile.open(listOutputFileName);
    listRows = "; listing of " + std::string(sourceName) +
               "\n; section:offset, bytes (* a patch fills), depth (- skipped by IF), line, source\n";
    listShownSource = nullptr;
    listSkips.clear();
    listLevels.assign(1, ListLevel{{listSourceFor(currentName, currentBuffer), 0}, -1});
    listMarkBytesStart();
    listSetAnchor();
    contextObserver = listContextEvent;
    listActive = true;
}

void listLineDone()
{
    listCloseSegment(currentBuffer->cursor);
    listSetAnchor();
}

void listCaptured(const char* start)
{
    listLastCapture = listSpanAt(start);
}

void listMacroDefined(std::string_view name)
{
    listMacroSpans[std::string(name)] = listLastCapture;
}

void listSkipped(const char* start, const char* end)
{
    const ListSpan from = listSpanAt(start);
    if (from.source)
        listSkips.push_back({from.source, from.base, from.base + (end - start)});
}

bool listWrite()
{
    // A line the pass did not complete (a syntax error) was not assembled.
    listActive = false;
    contextObserver = nullptr;
    listSectionTable(listRows);
    listSymbolTable(listRows);
    listFlush();
    return listFile.commit();
}

const std::string& listError()
{
    return listFile.error();
}

void listDiscard()
{
    listFile.abort();
}

void resetListing()
{
    listDiscard();
    listActive = false;
    listOutputFileName.clear();
    listSources.clear();
    listSourceStore.clear();
    listMacroSpans.clear();
    listLastCapture = {};
    listLevels.clear();
    listSkips.clear();
    listRows.clear();
    listShownSource = nullptr;
    listAnchor = ListAnchor{};
    listBytes = ListBytesStart{};
}
