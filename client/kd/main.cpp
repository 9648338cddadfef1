// quarnel: the desktop program.
#include "client/kd/docs/KDProgram.h"

int main(int argc, char** argv) { return RunQuarnel(argc, argv); }
