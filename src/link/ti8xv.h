// TI-83 Plus application variables (.8xv), the way programs ship data,
// levels and save files: a variable of type $15 whose data are the linked
// image as it is, from its lowest address, without the tokens of a
// program. The file's layout is that of ti8xp.h. Pure functions, like it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/ti8xp.h"

constexpr uint8_t Link8xvType = 0x15;

struct Link8xvAppvar {
    std::string name;    // checked with link8xvCheckName
    std::string comment; // checked with link8xpCheckComment
    bool archived = false;
    std::vector<uint8_t> data; // at most Link8xDataMax bytes
};

// An empty text when the name is valid, otherwise the message: 1 to 8
// characters, letters and digits, the first an upper-case letter (lower
// case may follow, unlike in a program's name).
std::string link8xvCheckName(std::string_view name);

// Checks name, comment and size, then lays the file out.
Link8xpResult link8xvBuild(const Link8xvAppvar& appvar);
