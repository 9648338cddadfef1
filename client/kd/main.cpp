// quarnel: the desktop program.
#include "client/kd/app/KDProgram.h"

int main(int argc, char** argv) { return RunQuarnel(argc, argv); }
