// Korvane, the browser: the program's entry.
#include "ui/ui_int.h"

int main(int argc, char** argv) { return korvane_main(argc, argv); }
