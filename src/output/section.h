// Sections, the section stack and the emission of bytes into them.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "output/patch.h"

struct Expression;

// Largest size of a data-carrying section, and the step of buffer growth.
constexpr uint32_t SectionLimit = 0x4000;

struct Section {
    std::string name;
    SectionKind kind;
    uint32_t size = 0;
    int32_t org = -1;
    int32_t bank = -1;
    std::deque<Patch> patches; // grows in blocks: no copying, no spare half
    std::vector<uint8_t> data;
    uint32_t index = UINT32_MAX; // position in sectionList
};

extern std::vector<std::unique_ptr<Section>>& sectionList; // creation order
extern Section* currentSection;
extern int32_t currentOffset;

Section* sectFind(const char* name, SectionKind kind, int32_t org, int32_t bank);
void sectSwitchTo(Section* section); // null leaves no section current
void sectSelect(const char* name, SectionKind kind);
void sectSelectAt(const char* name, SectionKind kind, int32_t org, int32_t bank);
void sectPush();
void sectPop();
void sectResetForPass();
void sectRequireCurrent();
void sectCheckSpace(uint32_t n);

void emitByte(int32_t b);
void emitReserve(int32_t n);
void emitString(const char* s, std::size_t length);
void emitWord(int32_t v);
void emitRelocByte(Expression& e);
void emitRelocWord(Expression& e);
void emitPcRelByte(Expression& e);
void emitBinaryFile(const char* name);

// Bytes reserved so far without a fill value (or in a kind without data):
// the listing shows no bytes for a line that only reserved.
extern uint64_t sectUnfilledBytes;

void resetSections(); // no sections, no stack
