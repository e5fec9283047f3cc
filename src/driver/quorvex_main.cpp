// quorvex: the speed layers the environment turns off, then the assembler.
#include "driver/driver.h"

int main(int argc, char** argv)
{
    if (!applyLayersFromEnvironment())
        return 5;
    return assemblerMain(argc, argv);
}
