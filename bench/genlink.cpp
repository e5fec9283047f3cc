// Generates the linker benchmark: one Z80 program split into OBJECTS
// source files, written in this assembler's dialect or in GNU as's, so that
// both linkers join the same objects into the same bytes.
//
//   bench_genlink OBJECTS quorvex|gas OUTDIR [CODE_BYTES]
//
// The program has CODE_BYTES of code in all (default: what fits between
// $9D95 and $FFFF, less a margin), however many objects it is split into,
// so that runs with different OBJECTS differ only in how the same work is
// divided. Object i exports the labels f<i> and g<i> and the constant K<i>,
// and imports those of a few other objects. Its code is a fixed rotation
// of small units (calls and words of imported labels, tables of imported
// constants, words of its own labels, expressions on imported labels), so
// most bytes carry a patch. Every object has a label "top" of the same
// name, kept apart by the linkers as a symbol local to its object.
//
// Writes OUTDIR/o<i>.asm (or .s) and OUTDIR/objects.txt, the object names
// in link order, and prints a summary line with the totals.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// $9D95 to $FFFF holds 25,195 bytes; the margin leaves room for the last
// unit, which may end past the budget.
constexpr long GenDefaultCodeBytes = 25100;
constexpr long GenMaxObjects = 100000;
// Objects each object imports from.
constexpr int GenPartners = 6;
// Constants per table row.
constexpr int GenTableWidth = 16;
// Constants stay below 128, so they also serve as (ix+d) displacements.
constexpr int GenConstantRange = 128;

bool gQuorvex = true;
FILE* gOut = nullptr;
long gBytes = 0;   // bytes of code written so far, in all objects
long gPatches = 0; // patches those bytes need
long gUnit = 0;    // the next unit of the rotation, continued across objects
long gLabel = 0;   // the last label "l<n>" of the current object, or -1

void genLine(const std::string& text)
{
    std::fputs(text.c_str(), gOut);
    std::fputc('\n', gOut);
}

std::string genName(const char* prefix, long n)
{
    return prefix + std::to_string(n);
}
const char* genDb()
{
    return gQuorvex ? "db" : ".byte";
}
const char* genDw()
{
    return gQuorvex ? "dw" : ".word";
}

// The objects that object i imports from: spread over the whole program,
// never i itself.
std::vector<long> genPartners(long i, long objects)
{
    std::vector<long> partners;
    if (objects < 2)
        return partners;
    for (int k = 0; k < GenPartners; k++) {
        long j = (i * 7 + 1 + k * 131 + k * k * 17) % objects;
        if (j == i)
            j = (j + 1) % objects;
        partners.push_back(j);
    }
    return partners;
}

// One unit of code; `p` picks the imported names it uses, `self` names the
// object's own labels. Returns its size in bytes.
long genUnit(const std::vector<long>& partners, long self)
{
    auto partner = [&](int k) {
        return partners.empty() ? self : partners[static_cast<size_t>(gUnit + k) % partners.size()];
    };
    const std::string f = genName("f", partner(0));
    const std::string g = genName("g", partner(1));
    const std::string local = gLabel < 0 ? std::string("top") : genName("l", gLabel);
    auto table = [&]() {
        std::string row = "\t";
        row += genDb();
        for (int k = 0; k < GenTableWidth; k++) {
            row += k ? ", K" : " K";
            row += std::to_string(partner(k));
        }
        genLine(row);
        gPatches += GenTableWidth;
        return static_cast<long>(GenTableWidth);
    };
    long bytes = 0;
    switch (gUnit++ % 10) {
    case 0:
        genLine("\tcall " + f);
        gPatches += 1, bytes = 3;
        break;
    case 1:
        bytes = table();
        break;
    case 2:
        // A label of the object's own, used by the units that follow.
        gLabel++;
        genLine(genName("l", gLabel) + ":\tld hl, " + (gLabel % 2 ? genName("l", gLabel - 1) : std::string("top")));
        gPatches += 1, bytes = 3;
        break;
    case 3:
        bytes = table();
        break;
    case 4:
        genLine("\tld a, " + g + (gQuorvex ? " & $FF" : " & 0xFF"));
        gPatches += 1, bytes = 2;
        break;
    case 5:
        genLine(std::string("\t") + genDw() + " " + f + ", " + local + ", " + g + "+3");
        gPatches += 3, bytes = 6;
        break;
    case 6:
        bytes = table();
        break;
    case 7:
        genLine(gQuorvex ? "\tld [ix+" + genName("K", partner(2)) + "], a"
                         : "\tld (ix+" + genName("K", partner(2)) + "), a");
        gPatches += 1, bytes = 3;
        break;
    case 8:
        // Relative jumps are resolved by the assembler: no patch.
        genLine("\tjr nz, " + local);
        bytes = 2;
        break;
    default:
        genLine("\tld de, " + local + "+1");
        gPatches += 1, bytes = 3;
        break;
    }
    gBytes += bytes;
    return bytes;
}

void genObject(long i, long objects, long codeBytes, const std::string& path)
{
    gOut = std::fopen(path.c_str(), "w");
    if (!gOut) {
        std::printf("cannot write %s\n", path.c_str());
        std::exit(1);
    }
    const std::vector<long> partners = genPartners(i, objects);
    std::string imports;
    std::vector<long> imported;
    for (long j : partners) {
        // Few objects give the same partner more than once.
        if (std::find(imported.begin(), imported.end(), j) != imported.end())
            continue;
        imported.push_back(j);
        for (const char* prefix : {"f", "g", "K"}) {
            if (!imports.empty())
                imports += ", ";
            imports += genName(prefix, j);
        }
    }
    const std::string f = genName("f", i), g = genName("g", i), k = genName("K", i);
    const std::string value = std::to_string(i * 37 % GenConstantRange);
    if (gQuorvex) {
        genLine("\tsection \"code\", code");
        if (!imports.empty())
            genLine("\timport " + imports);
        genLine(k + "\tequ " + value);
        genLine("\texport " + k);
        genLine(f + "::");
    } else {
        genLine("\t.globl " + f + ", " + g + ", " + k);
        genLine("\t.equ " + k + ", " + value);
        genLine("\t.text");
        genLine(f + ":");
    }
    genLine("top:");
    gLabel = -1;
    // Each object ends where its share of the whole program ends, so the
    // total does not depend on the number of objects.
    const long start = i * codeBytes / objects;
    const long end = (i + 1) * codeBytes / objects;
    const long middle = (start + end) / 2;
    bool middleDone = false;
    do {
        if (!middleDone && gBytes >= middle) {
            genLine(gQuorvex ? g + "::" : g + ":");
            middleDone = true;
        }
        genUnit(partners, i);
    } while (gBytes < end);
    if (!middleDone)
        genLine(gQuorvex ? g + "::" : g + ":");
    std::fclose(gOut);
}

int genUsage()
{
    std::printf("usage: bench_genlink OBJECTS quorvex|gas OUTDIR [CODE_BYTES]\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
        return genUsage();
    const long objects = std::atol(argv[1]);
    const std::string dialect = argv[2];
    const std::string dir = argv[3];
    const long codeBytes = argc == 5 ? std::atol(argv[4]) : GenDefaultCodeBytes;
    if (dialect == "quorvex")
        gQuorvex = true;
    else if (dialect == "gas")
        gQuorvex = false;
    else
        return genUsage();
    if (objects <= 0 || objects > GenMaxObjects || codeBytes < objects)
        return genUsage();

    const std::string list = dir + "/objects.txt";
    FILE* names = std::fopen(list.c_str(), "w");
    if (!names) {
        std::printf("cannot write %s\n", list.c_str());
        return 1;
    }
    for (long i = 0; i < objects; i++) {
        const std::string base = dir + "/o" + std::to_string(i);
        genObject(i, objects, codeBytes, base + (gQuorvex ? ".asm" : ".s"));
        std::fprintf(names, "o%ld.o\n", i);
    }
    std::fclose(names);
    std::printf("%ld objects, %ld bytes of code, %ld patches, %ld exported symbols\n", objects, gBytes, gPatches,
                objects * 3);
    return 0;
}
