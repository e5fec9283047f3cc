// linkObjects: the stages in order, the patches and the images.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "link/branch.h"
#include "link/internal.h"

namespace {

// A negative value is written as a minus sign and its magnitude, so -128 gives "-$80" and not
// "$FFFFFF80". Widening to long long before negating keeps the lowest int32_t from overflowing.
std::string linkSignedHex(int32_t value)
{
    if (value < 0)
        return linkFormat("-$%llX", -static_cast<long long>(value));
    return linkFormat("$%X", static_cast<uint32_t>(value));
}

// A patch's "file:line", made only when a message needs it.
struct LinkWhere {
    // Held by reference, so a LinkWhere must not outlive its patch. The string is built again at
    // each conversion, which happens when one is passed to linkReport.
    const ObjReadPatch& patch;
    operator std::string() const { return linkFormat("%s:%d", objShowName(patch.fileName).c_str(), patch.line); }
};

// After an unresolved import: another object that defines the name without
// exporting it (its object lists a local symbol only where a patch of its
// own uses it).
void linkHintUnexported(LinkResult& result, std::size_t importer, const std::string& name, const std::string& where)
{
    for (std::size_t o = 0; o < result.objects.size(); ++o) {
        // The importer itself is skipped, since the hint is about a different object.
        if (o == importer)
            continue;
        for (const ObjReadSymbol& symbol : result.objects[o].file.symbols)
            if (symbol.type == ObjSymbolType::LocalSymbol && symbol.name == name) {
                linkReport(result.diag, LinkSeverity::Hint, where,
                           "%s defines '%s' without exporting it: write 'export %s' there, or end its label with '::'",
                           result.objects[o].name.c_str(), objShowName(name).c_str(), objShowName(name).c_str());
                // One hint is enough: the first defining object in link order is named and the
                // rest are not searched.
                return;
            }
    }
}

// Reports each use of an unresolved import once per source line; true when
// the program names a symbol whose value is not known.
bool linkUnknownSymbols(LinkResult& result, const LinkSymbolTable& table, std::size_t o, const ObjReadPatch& patch,
                        const LinkWhere& where,
                        std::set<std::tuple<std::size_t, uint32_t, std::string, int32_t>>& reported)
{
    // The walk goes on after the first unknown symbol, so a program that names two unresolved
    // imports gets both reported.
    bool unknown = false;
    RpnStep step;
    // A malformed program ends the walk; its evaluation reports it.
    for (RpnCursor cursor(patch.rpn); !cursor.atEnd() && cursor.next(step) == RpnFault::None;) {
        if (objRpnNamesSymbol(step.op())) {
            const uint32_t index = step.operand;
            // An index past the table is not counted as unknown here, so such a patch goes on to
            // the later checks in linkPatch.
            if (index < table.states[o].size() && table.states[o][index] != LinkSymbolState::Known) {
                unknown = true;
                if (table.states[o][index] == LinkSymbolState::Unresolved &&
                    reported.emplace(o, index, patch.fileName, patch.line).second) {
                    const std::string& name = result.objects[o].file.symbols[index].name;
                    linkReport(result.diag, LinkSeverity::Error, where,
                               "'%s' is not defined: imported by %s and exported by no object",
                               objShowName(name).c_str(), result.objects[o].name.c_str());
                    linkHintUnexported(result, o, name, where);
                }
            }
        }
    }
    return unknown;
}

} // namespace

// Needs final section addresses and the table from linkResolve. Results are written into the
// objects' own section data, which linkBuildImages copies afterwards. A patch that fails is
// reported and skipped with its bytes left as they were, so one run can list the problems of many
// patches.
void linkPatch(LinkResult& result, const LinkSymbolTable& table)
{
    // Declared outside the loops so that repeats are recognised across patches and sections.
    std::set<std::tuple<std::size_t, uint32_t, std::string, int32_t>> reported;
    std::vector<int32_t> stack; // one evaluation stack for all the programs
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& placed = result.sections[s];
        if (!placed.placed || !placed.carriesData)
            continue;
        std::size_t o = placed.object;
        ObjReadSection& section = result.objects[o].file.sections[placed.index];
        for (const ObjReadPatch& patch : section.patches) {
            LinkWhere where{patch};
            // Must come before the evaluation: a symbol without a known value would yield a
            // meaningless number and perhaps a second, misleading error.
            if (linkUnknownSymbols(result, table, o, patch, where, reported))
                continue;
            uint32_t width = objPatchWidth(patch.kind);
            // The offset is compared first so that the subtraction cannot wrap. With 10 bytes of
            // data, a word at offset 9 leaves 10 - 9 = 1 byte, less than its width of 2, and is
            // refused.
            if (width == 0 || patch.offset > section.data.size() || section.data.size() - patch.offset < width) {
                linkReport(result.diag, LinkSeverity::Error, where,
                           "malformed patch in %s: offset %u lies outside the section's data",
                           linkSectionName(result, s).c_str(), patch.offset);
                continue;
            }
            LinkEval eval = linkEvaluate(patch.rpn, table.values[o], stack);
            // In the failing cases, continue moves on to the next patch; only Ok breaks out of the
            // switch and reaches the store below.
            switch (eval.status) {
            case LinkEvalStatus::Malformed:
                linkReport(result.diag, LinkSeverity::Error, where, "malformed patch program in %s: %s",
                           linkSectionName(result, s).c_str(), eval.problem.c_str());
                continue;
            case LinkEvalStatus::DivideByZero:
                linkReport(result.diag, LinkSeverity::Error, where, "division by zero");
                continue;
            case LinkEvalStatus::RemainderByZero:
                linkReport(result.diag, LinkSeverity::Error, where, "remainder by zero");
                continue;
            case LinkEvalStatus::Ok:
                break;
            }
            // Longs accept any value, so a refused patch is a byte or a word and the message needs
            // only those two ranges.
            if (!linkFits(patch.kind, eval.value)) {
                linkReport(result.diag, LinkSeverity::Error, where, "value %d (%s) does not fit in a %s (%s)",
                           eval.value, linkSignedHex(eval.value).c_str(), width == 1 ? "byte" : "word",
                           width == 1 ? "-128 to 255" : "-32768 to 65535");
                continue;
            }
            uint32_t bits = static_cast<uint32_t>(eval.value);
            bool big = objPatchBigEndian(patch.kind);
            // For the word $1234, little-endian order shifts by 0 and then 8, storing $34 $12;
            // big-endian order shifts by 8 and then 0, storing $12 $34.
            for (uint32_t k = 0; k < width; ++k)
                section.data[patch.offset + k] = static_cast<uint8_t>(bits >> (8 * (big ? width - 1 - k : k)));
        }
    }
}

void linkBuildImages(LinkResult& result)
{
    std::map<int32_t, std::vector<std::size_t>> spaces; // by bank, -1 first
    for (std::size_t s = 0; s < result.sections.size(); ++s) {
        const LinkSection& section = result.sections[s];
        // Empty sections are left out because their address alone could stretch the image. It also
        // means each listed space has at least one byte, so high ends up above low.
        if (section.placed && section.carriesData && section.size > 0)
            spaces[section.bank].push_back(s);
    }
    result.image = LinkImage{};
    result.pages.clear();
    for (const auto& [bank, list] : spaces) {
        uint32_t low = UINT32_MAX, high = 0;
        for (std::size_t s : list) {
            low = std::min(low, result.sections[s].address);
            // high is exclusive, one past the last byte.
            high = std::max(high, result.sections[s].address + result.sections[s].size);
        }
        LinkImage image;
        image.bank = bank;
        image.start = low;
        // Everything starts as the fill byte and the sections are copied over it. With 3 bytes at
        // $9D95 and 2 at $9DA0, the image is $9DA2 - $9D95 = 13 bytes long, 8 of them fill.
        image.bytes.assign(high - low, result.settings.fill);
        for (std::size_t s : list) {
            const LinkSection& section = result.sections[s];
            const std::vector<uint8_t>& data = result.objects[section.object].file.sections[section.index].data;
            // Taking the smaller size keeps the copy inside the range that low and high were
            // computed from.
            std::size_t n = std::min<std::size_t>(data.size(), section.size);
            std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n),
                      image.bytes.begin() + (section.address - low));
        }
        // The map iterates in ascending bank order, so pages comes out sorted by bank without a
        // separate sort.
        if (bank < 0)
            result.image = std::move(image);
        else
            result.pages.push_back(std::move(image));
    }
}

namespace {

// What the reader guarantees of a file, checked again for objects built in
// memory: every symbol's section exists, data and patches only where the
// kind carries data, and exactly as many bytes as the section's size.
bool linkCheckObjects(LinkResult& result)
{
    for (const LinkObject& object : result.objects) {
        std::size_t count = object.file.sections.size();
        for (std::size_t i = 0; i < count; ++i) {
            const ObjReadSection& section = object.file.sections[i];
            bool data = objKindCarriesData(section.kind);
            if (!data && !section.patches.empty())
                linkReport(result.diag, LinkSeverity::Error, object.name,
                           "malformed object: section %zu (%s) carries no data but has patches", i,
                           objKindName(section.kind));
            if (data && section.data.size() != section.size)
                linkReport(result.diag, LinkSeverity::Error, object.name,
                           "malformed object: section %zu (%s) has %zu bytes of data for its size of %u", i,
                           objKindName(section.kind), section.data.size(), section.size);
        }
        for (const ObjReadSymbol& symbol : object.file.symbols) {
            // Imports have no section of their own, and a negative section marks a symbol that
            // lies in none, so neither has an index to check.
            if (symbol.type == ObjSymbolType::ImportedSymbol || symbol.section < 0)
                continue;
            if (static_cast<std::size_t>(symbol.section) >= count)
                linkReport(result.diag, LinkSeverity::Error, object.name,
                           "malformed object: symbol '%s' lies in section %d of %zu", objShowName(symbol.name).c_str(),
                           symbol.section, count);
        }
    }
    // The diag is still empty when linkObjects calls this, so a failure here can only come from
    // the checks above.
    return !result.diag.failed();
}

} // namespace

// The order matters: the branch table has to exist as an object before placement, symbol values
// need the addresses that placement gives, and the images must copy data that is already patched.
// Only malformed objects stop the link early; after later errors the remaining stages still run,
// so callers must check ok() before using the images.
LinkResult linkObjects(std::vector<LinkObject> objects, const LinkSettings& settings)
{
    LinkResult result;
    result.objects = std::move(objects);
    result.settings = settings;
    if (!linkCheckObjects(result))
        return result;
    linkAddBranchTable(result);
    linkPlace(result);
    linkPlaceBranchTable(result);
    LinkSymbolTable table = linkResolve(result);
    linkPatch(result, table);
    linkBuildImages(result);
    return result;
}

const LinkSection& linkSectionOf(const LinkResult& result, std::size_t object, uint32_t index)
{
    // The sections of all objects form one flat list. If object 0 has 3 sections, firstSection[1]
    // is 3 and section 2 of object 1 is sections[5]. Both indexes must be in range, as nothing is
    // checked here.
    return result.sections[result.firstSection[object] + index];
}

bool LinkResult::hasBanks() const
{
    // Looks at the sections and not at pages, so a banked section counts even when it holds no
    // data or found no room.
    for (const LinkSection& section : sections)
        if (section.bank >= 0)
            return true;
    return false;
}
