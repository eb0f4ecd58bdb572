// quadmine [OPTIONS] BASE MINSUPP_U MINSUPP_T MINSUPP_R MINSUPP_D
// Mines the frequent quadratic concepts of BASE into quadri_concepts.txt.

#include "pipeline/driver.h"
#include "quadmine/run_quadmine.h"

int main(int argc, char** argv) { return run_quadmine(argc, argv, fast_pipeline()); }
