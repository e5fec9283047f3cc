// Reads a .8xp file back with libtifiles2, an independent reader of TI
// calculator files, and checks the stored checksum against the 16-bit sum
// of the data section computed here (the library only warns on a mismatch).
// Reads a .8xk file back with the same library.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TiReadBack {
    bool ok = false;
    std::string error; // why the file was refused, when !ok
    std::string comment;
    std::string name;
    int type = -1;
    int attr = -1; // ATTRB_NONE 0, ATTRB_ARCHIVED 3
    int version = -1;
    std::vector<uint8_t> data; // the variable's data: length word, tokens, image
};

// Reads the file as a TI-83 Plus regular file. ok only when the library
// read it, it holds exactly one variable, and both the checksum the library
// found stored and the file's last two bytes equal the sum computed over
// the data section (whose length is taken from the file's header).
TiReadBack tiReadBack(const std::string& path);

struct TiFlashPage {
    int page = -1;
    int address = -1;
    std::vector<uint8_t> bytes;
};

struct TiFlashReadBack {
    bool ok = false;
    std::string error;
    std::string name;
    int deviceType = -1, dataType = -1;
    int revisionMajor = -1, revisionMinor = -1;
    std::vector<TiFlashPage> pages; // in the file's order
};

// Reads the file as a TI-83 Plus Flash file (tifiles_file_read_flash); ok
// when the library read it and it holds one application.
TiFlashReadBack tiReadFlash(const std::string& path);
