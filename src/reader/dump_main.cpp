// quorvex-dump: shows an object file as text.
#include "reader/dump.h"

int main(int argc, char** argv)
{
    return objReadDumpMain(argc, argv);
}
