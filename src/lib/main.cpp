/*
 * Hands control to run(), which ends the process through std::exit.
 */
#include "lib/shell.hpp"

int main() { vesko::run(); }
