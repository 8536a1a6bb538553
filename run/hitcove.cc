/*
 * Hands the process's arguments to hitcoveMain and exits with its result.
 */
#include "run/main.h"

int main(int argc, char** argv) { return hitcoveMain(argc, argv); }
