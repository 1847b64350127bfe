// The same program with the plain adjacency scan: the reference the indexed walker is held against.
#include "run.h"

int main(int argc, char** argv) { return dla::runDla(argc, argv, dla::walker_kind::plain); }
