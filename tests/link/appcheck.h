// Every .8xk a test writes goes through the independent tools: rabbitsign
// must accept its signature with key 0104, libtifiles2 must read it back,
// and rabbitsign's own signing of the same unsigned image must give the
// same file outside the TIFL date.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The key file of the shared folder beside the sources, if present.
std::optional<std::filesystem::path> appKeyPath();

struct AppCheck {
    std::string error;                       // empty when every check passed
    std::string name;                        // as libtifiles2 read it
    std::vector<std::vector<uint8_t>> pages; // each page's bytes, as read back
    bool ok() const { return error.empty(); }
};

// Checks the file (in the current folder's terms) with rabbitsign -c,
// libtifiles2 and rabbitsign -g, with the key file given or 0104's;
// scratch files go to the current folder.
AppCheck appCheck(const std::string& path, const std::string& keyFile = "");
