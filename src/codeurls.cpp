/*
 * Default construction sets code to 0, so it never starts indeterminate.
 */
#include "codeurls.h"

CodeUrls::CodeUrls() : code(0) {}
