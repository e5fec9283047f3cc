// Feeds arbitrary bytes to the object reader, and what it accepts to the
// dump and to the image builder. None of them may read outside the input,
// crash or disagree with each other about whether the bytes are an object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reader/dump.h"
#include "reader/image.h"
#include "reader/reader.h"

namespace {

constexpr uint32_t FuzzImageBase = 0x9d95; // a typical program start
constexpr int32_t FuzzImportValue = 0x1234;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ObjReadResult result = objRead(data, size);
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string dump = objReadDump(bytes);
    bool dumpFailed = dump.rfind("error: ", 0) == 0;
    if (dumpFailed == result.ok) std::abort();
    if (!result.ok) {
        if (result.error.rfind("offset ", 0) != 0) std::abort();
        return 0;
    }
    ImageImports imports;
    for (const ObjReadSymbol& symbol : result.object.symbols) {
        if (symbol.type == ObjSymbolType::ImportedSymbol) imports[symbol.name] = FuzzImportValue;
    }
    ImageResult image = imageBuild(result.object, FuzzImageBase, imports);
    if (image.memory.size() != ImageSize) std::abort();
    imageBuild(result.object, 0);
    return 0;
}
