// The reset table: every owner of global state, and how it goes back to
// where a run starts. resetAssembler and the unit tests' fixtures both run
// it, so a new global joins both by one row here.
#include "base/diag.h"
#include "base/options.h"
#include "base/pass.h"
#include "driver/driver.h"
#include "expr/expr.h"
#include "input/buffer.h"
#include "input/context.h"
#include "input/macroargs.h"
#include "lexer/scanner.h"
#include "lexer/tape.h"
#include "lexer/tokens.h"
#include "listing/listing.h"
#include "output/depfile.h"
#include "output/object.h"
#include "output/onepass.h"
#include "output/patch.h"
#include "output/section.h"
#include "parser/actions.h"
#include "parser/block.h"
#include "parser/hints.h"
#include "symbols/predefined.h"
#include "symbols/symbol.h"

namespace {

// In this order: the read-ahead thread stops before the buffers it reads
// go, and the contexts hand their buffers to the reuse layer before its
// kept one is let go.
constexpr void (*ResetTable[])() = {
    resetTape,
    resetContexts,
    releaseKeptBuffer,
    resetMacroArgs,
    resetScanner,
    clearTokenTables,
    resetOptions,
    clearSymbolTable,
    resetPredefined,
    resetSections,
    resetPatches,
    resetObject,
    resetListing,
    resetDepFile,
    [] { capturedBlock = CapturedBlock{}; },
    parserReleaseValues,
    resetPassState,
    [] { hintsEnabled = true; },
    [] { hintParenLine = -1; },
    installUndefinedNameHint,
    [] { exprKeepPrograms = true; },
    resetOnePass,
};

} // namespace

void resetAssembler()
{
    for (void (*reset)() : ResetTable)
        reset();
}
