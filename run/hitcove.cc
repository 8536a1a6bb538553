/*
 * Program entry point; the exit status is whatever hitcoveMain returns.
 */
#include "run/main.h"

int main() { return hitcoveMain(); }
