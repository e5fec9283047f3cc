// Feeds arbitrary bytes to the object reader, and what it accepts to the
// dump and to the linker. None of them may read outside the input,
// crash or disagree with each other about whether the bytes are an object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/link.h"
#include "reader/dump.h"
#include "reader/reader.h"

namespace {

constexpr int32_t FuzzImportValue = 0x1234;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ObjReadResult result = objRead(data, size);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string dump = objReadDump(bytes);
    bool dumpFailed = dump.rfind("error: ", 0) == 0;
    if (dumpFailed == result.ok)
        std::abort();
    if (!result.ok) {
        if (result.error.rfind("offset ", 0) != 0)
            std::abort();
        return 0;
    }
    // Alone, and with an object that exports every import as a constant.
    ObjReadFile imports;
    for (const ObjReadSymbol& symbol : result.object.symbols) {
        if (symbol.type == ObjSymbolType::ImportedSymbol)
            imports.symbols.push_back({symbol.name, ObjSymbolType::ExportedSymbol, -1, FuzzImportValue});
    }
    LinkResult alone = linkObjects({{"f.o", result.object}});
    if (alone.ok() && alone.image.bytes.size() > LinkMemorySize)
        std::abort();
    LinkResult linked = linkObjects({{"f.o", std::move(result.object)}, {"i.o", std::move(imports)}});
    if (linked.ok()) {
        std::string out;
        LinkOptions options;
        linkWriteIntelHex(linked, options, out, linked.diag);
        linkWriteMap(linked);
    }
    return 0;
}
