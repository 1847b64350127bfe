/*
 * Starts a run with the indexed walker; its result is the exit status.
 */
#include "run.h"

int main(int argc, char** argv) { return dla::runDla(argc, argv, dla::walker_kind::indexed); }
