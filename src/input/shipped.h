// The include folder that comes with the assembler: share/quorvex/include
// beside the program's own folder once installed, the project's include/
// when the program runs from its build tree. INCLUDE tries it after the -i
// paths, so the shipped files need no -i.
#pragma once
#include <string>

// The folder with its final '/', or empty when neither place exists. Found
// once per process.
const std::string& shippedIncludeFolder();
// The folder the installation puts the shipped files in, with its final
// '/': where they should be when shippedIncludeFolder finds none.
std::string installedIncludeFolder();
