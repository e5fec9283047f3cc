// A whole text file written under a temporary name, then renamed over the real one.
#include "output/outfile.h"

#include "base/files.h"

bool outWriteWhole(const std::string& name, const std::string& text, std::string& error)
{
    return writeWholeFile(name, text, error);
}

bool outWriteWhole(const std::string& name, const std::string& text)
{
    std::string error;
    return writeWholeFile(name, text, error);
}
