// quadmine_reference BASE MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D
// The miner with the literal phases: same command line, same output, slow.

#include "quadmine/run_quadmine.h"
#include "reference_phases.h"

int main(int argc, char** argv) { return run_quadmine(argc, argv, reference::literal_pipeline()); }
