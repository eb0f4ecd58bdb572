/*
 * Only the scalars need initialisers; the four vectors default-construct to empty.
 */
#include "pipeline/regles.h"

regles::regles() : first_scalar(0), second_scalar(0) {}
