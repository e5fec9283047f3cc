// quorvex-link: links object files into a program.
#include "link/link.h"

int main(int argc, char** argv)
{
    return linkMain(argc, argv);
}
