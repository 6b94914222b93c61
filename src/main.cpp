// jev: the note database program.
#include "shell/entry.h"

int main(int argc, char** argv) { return jev_main(argc, argv); }
