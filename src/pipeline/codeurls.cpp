/*
 * Starts an entry with code 0 and an empty url.
 */
#include "pipeline/codeurls.h"

CodeUrls::CodeUrls() : code(0) {}
