// PALIMOREVANS: the program's entry.
#include "driver/entry.hpp"

int main(int argc, char** argv) { return run_demo(argc, argv); }
