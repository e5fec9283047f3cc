// quorvex-convert: converts a program of the TI assemblers' dialects.
#include "convert/convert.h"

int main(int argc, char** argv)
{
    return convertMain(argc, argv);
}
