/*
 * Zeroes all three fields, so a fresh triple never holds indeterminate values.
 */
#include "pipeline/perssoc.h"

PersSoc::PersSoc() : num_a(0), num_b(0), real_val(0.0f) {}
