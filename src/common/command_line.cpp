/*
 * Turns the command line into the globals the rest of the program reads: fp, nom_base and the four
 * thresholds. check_input opens the base first, then converts each remaining argument with
 * parse_threshold. Every refusal goes through one lambda, which prints its message, then the usage
 * text, and yields false.
 */
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "common/command_line.h"
#include "pipeline/store.h"
#include "common/text.h"

namespace {

// Opens the base for reading. The miner never writes the base, so a
// read-only file is accepted; a directory opens on POSIX but cannot be read,
// so it is refused here rather than taken for an empty base.
std::FILE* open_base(const char* name) {
  std::FILE* file = std::fopen(name, "r");
  if (file == nullptr) return nullptr;
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

}  // namespace

bool parse_threshold(const char* text, int32_t& value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  int64_t magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Testing after each digit keeps magnitude at 2^31 or less before the next multiplication, so
    // int64_t cannot overflow however long the text. 2147483648 passes here because it may belong
    // to -2147483648; without a minus sign the test after the loop refuses it. On refusal value is
    // left untouched.
    if (magnitude > int64_t{INT32_MAX} + 1) return false;
  }
  const int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

void errors_input_line() {
  print_text(
      "\n\n\n\n ****************Pour Compiler ce programme : *******************\n\n\n"
      "\n Fichier_entree.txt MinSupp_u MinSupp_t MinSupp_r\n"
      "\n Minsupp_u, MinSupp_t et MinSupp_r sont absolus et doivent etre strictement "
      "superieurs a 0."
      "\n Le programme donne le nombre de tri-concepts et le temps d'execution...\n"
      "\n\n ******************See you in another life************************\n\n\n\n");
}

bool check_input(char** argv, int argc) {
  auto fail = [](const char* message) {
    print_text(localized(message));
    errors_input_line();
    return false;
  };
  // argv[0] counts too, so five arguments make argc 6.
  if (argc != 6) return fail("\n ERROR : Le nombre de parametres d'entrees doit etre egale à 5.\n");

  fp = open_base(argv[1]);
  nom_base = argv[1];
  if (fp == nullptr) return fail("\nERROR :  Base de transactions inexistante...\n");

  struct Threshold {
    int32_t* global;
    const char* message;
  };
  // The order must match argv[2] to argv[5], since the loop pairs them by index.
  const Threshold thresholds[] = {
      {&minsupp_u, "\nERROR : Le seuil minsupp_u doit être >= 1...\n"},
      {&minsupp_t, "\nERROR : Le seuil minsupp_t doit être >= 1...\n"},
      {&minsupp_r, "\nERROR : Le seuil minsupp_r doit être >= 1...\n"},
      {&minsupp_d, "\nERROR : Le seuil minsupp_d doit être >= 1...\n"},
  };
  for (int n = 0; n < 4; ++n) {
    int32_t value = 0;
    const bool in_range = parse_threshold(argv[2 + n], value);
    *thresholds[n].global = value;
    // The global is already assigned here, even for a refused threshold: "-3" leaves -3, and an
    // out-of-range number leaves 0.
    if (!in_range || value <= 0) return fail(thresholds[n].message);
  }
  return true;
}
