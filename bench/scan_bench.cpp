// Scanner throughput on a generated source of 1,000,000 lines: labels,
// instructions with registers and indexed operands, numbers in every
// notation, strings, comments and equates, as a real program mixes them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "input/buffer.h"
#include "input/context.h"
#include "lexer/scanner.h"
#include "lexer/tokens.h"
#include "parser/value.h"

namespace {

// Drives both the generator loop and the lines/s figures, so each case of the generator must write
// exactly one newline.
constexpr int SourceLines = 1000000;

// The line kind follows i % 16, so a million lines hold 62,500 of each kind, and the text is the
// same in every run.
std::string generateSource()
{
    std::string text;
    // Room for an average of 24 bytes a line, 24 MB in all, taken at once to spare repeated
    // regrowth; a longer text would still fit, as the string grows.
    text.reserve(static_cast<std::size_t>(SourceLines) * 24);
    char line[128];
    for (int i = 0; i < SourceLines; i++) {
        switch (i % 16) {
        case 0:
            std::snprintf(line, sizeof line, "label_%d:\n", i);
            break;
        case 1:
            std::snprintf(line, sizeof line, "\tld a, [hl]\n");
            break;
        case 2:
            std::snprintf(line, sizeof line, "\tld hl, table_%d+%d\n", i % 97, i % 13);
            break;
        case 3:
            std::snprintf(line, sizeof line, ".loop%d:\tdjnz .loop%d\n", i % 7, i % 7);
            break;
        case 4:
            // The doubled percent sign prints as one, giving the binary number %01010101.
            std::snprintf(line, sizeof line, "\tdb \"text %d\", $0A, %%01010101\n", i);
            break;
        case 5:
            std::snprintf(line, sizeof line, "\tadd a, b ; add the counter\n");
            break;
        case 6:
            std::snprintf(line, sizeof line, "\tcall routine_%d\n", i % 251);
            break;
        case 7:
            std::snprintf(line, sizeof line, "COUNT_%d EQU %d\n", i, i & 0xFF);
            break;
        case 8:
            std::snprintf(line, sizeof line, "\tdw $%04X, &17, `01230123\n", i & 0xFFFF);
            break;
        case 9:
            std::snprintf(line, sizeof line, "\tpush af\n");
            break;
        case 10:
            std::snprintf(line, sizeof line, "\tld [ix+%d], a\n", i % 128);
            break;
        case 11:
            std::snprintf(line, sizeof line, "\tjr nz, label_%d\n", i - 11);
            break;
        case 12:
            std::snprintf(line, sizeof line, "\tprintf 1.5*%d\n", i % 10);
            break;
        case 13:
            std::snprintf(line, sizeof line, "\tif (COUNT_%d & 3) == 1\n", i - 6);
            break;
        case 14:
            std::snprintf(line, sizeof line, "\tendc\n");
            break;
        default:
            std::snprintf(line, sizeof line, "\tret\n");
            break;
        }
        text += line;
    }
    return text;
}

const std::string& source()
{
    // Built on the first call and then shared by both benchmarks, which make that call before
    // their timed loops.
    static const std::string text = generateSource();
    return text;
}

// Tokenises the current buffer to the end of input, releasing token texts
// after every line as the parser does. Returns the number of tokens.
long scanAll()
{
    long tokens = 0;
    for (TokenCode t = nextToken(); t != tok::End; t = nextToken()) {
        tokens++;
        if (t == '\n')
            textArena.reset();
    }
    return tokens;
}

void prepare()
{
    resetAssembler();
    initTokenTables();
}

// The scanner alone, on text already in memory and normalised.
void BM_ScanMillionLines(benchmark::State& state)
{
    prepare();
    // Normalising writes through the pointer it is given, so it works on a copy and leaves the
    // shared source raw for the other benchmark.
    std::string text = source();
    normaliseText(text.data());
    long tokens = 0;
    for (auto _ : state) {
        // A scan uses up its buffer, so each iteration needs a new one; swapping buffers is kept
        // off the clock.
        state.PauseTiming();
        if (currentBuffer)
            releaseBuffer(currentBuffer);
        setCurrentBuffer(createTextBuffer(text.data(), text.size()));
        state.ResumeTiming();
        tokens = scanAll();
        benchmark::DoNotOptimize(tokens);
    }
    state.counters["tokens"] = static_cast<double>(tokens);
    // kIsRate divides the total by the elapsed time: 10 iterations in 0.5 s show as 20,000,000
    // lines/s.
    state.counters["lines/s"] = benchmark::Counter(
        static_cast<double>(SourceLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    resetAssembler();
}
BENCHMARK(BM_ScanMillionLines)->Unit(benchmark::kMillisecond);

// Reading the file whole, normalising it and tokenising it.
void BM_LoadAndScanFile(benchmark::State& state)
{
    prepare();
    std::FILE* file = std::tmpfile();
    if (!file) {
        state.SkipWithError("no temporary file");
        return;
    }
    // Written once, before timing starts, and not normalised, so that work falls inside the loop.
    std::fwrite(source().data(), 1, source().size(), file);
    for (auto _ : state) {
        // The write, or the previous iteration's read, leaves the position further on; C also
        // requires a reposition or flush between writing and reading one stream.
        std::rewind(file);
        if (currentBuffer)
            releaseBuffer(currentBuffer);
        // No pause here, unlike the scan-only benchmark: releasing the old buffer and loading the
        // file both count.
        setCurrentBuffer(createFileBuffer(file));
        benchmark::DoNotOptimize(scanAll());
    }
    // Closed only after the last iteration, since all of them read this one stream; closing also
    // deletes a tmpfile.
    std::fclose(file);
    state.counters["lines/s"] = benchmark::Counter(
        static_cast<double>(SourceLines) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    resetAssembler();
}
BENCHMARK(BM_LoadAndScanFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
