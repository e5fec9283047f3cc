// The defining statements: labels, EQU, SET, EQUS, MACRO, EXPORT, IMPORT, GLOBAL.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

void defineLabel(std::string_view name);
// Before each pass: no label has been found moved yet.
void defineStartPass();
void defineGlobalLabel(std::string_view name);
void defineLocalLabel(std::string_view name);
void defineEqu(std::string_view name, int32_t value);
void defineSet(std::string_view name, int32_t value);
void defineEqus(std::string_view name, std::string_view text);
// The first length characters of body are the macro's (taken over).
void defineMacro(std::string_view name, std::string&& body, uint32_t length);
void exportSymbol(std::string_view name);
void importSymbol(std::string_view name);
void globalSymbol(std::string_view name);
