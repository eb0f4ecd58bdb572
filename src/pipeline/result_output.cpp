/*
 * Turns concepts into result records, as a string or through a ResultFile, with the sets in the
 * order U, T, R, D, and prints the closing summary to stdout.
 */
#include "pipeline/result_output.h"

#include <cstdio>

#include "run_common/text.h"

std::string format_record(const TriConcept& c) {
  std::string out;
  append_record(out, c.U, c.T, c.R, c.D);
  return out;
}

void add_records(ResultFile& result, const std::vector<TriConcept>& concepts) {
  for (const TriConcept& c : concepts) result.add(c.U, c.T, c.R, c.D);
}

void print_summary(float total_seconds, int written) {
  std::printf("\n\n\nTime : ");
  std::fflush(stdout);
  print_seconds(total_seconds);
  std::printf(" secondes");
  print_text(localized("\n\n**********Nombre de tri-concepts fréquents extraits =  "));
  std::printf("%d \n-----------------------------------\n", written);
  // This count and the tri-sets one below are constant zeros; only `written` comes from the
  // caller.
  std::printf("\n\n**********Nombre de tri-concepts FAUX =  %d \n-----------------------------------\n", 0);
  print_text(localized("\n\n**********Nombre de tri-sets fréquents =  "));
  std::printf("%d \n-----------------------------------\n", 0);
  std::printf("\n\t\tAppuyez sur une touche pour MoveOn");
  std::printf("\n\t\tAppuyez sur une touche pour MoveOn");
  // The prompt ends without a newline, so a line-buffered stdout could hold it back without this
  // flush.
  std::fflush(stdout);
}
