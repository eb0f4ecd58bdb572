/*
 * Passes each concept's four sets, in the order U, T, R, D, either to a string or to a result
 * file, and separately prints the closing summary.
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

// `written` is printed as the caller gives it; nothing here ties it to the records added.
void print_summary(float total_seconds, int written) {
  print_message("\n\n\nTime : ");
  flush_messages();
  print_seconds(total_seconds);
  print_message(" secondes");
  // Labels with accented letters go through localized(), so the number follows in its own
  // formatted call.
  print_text(localized("\n\n**********Nombre de tri-concepts fréquents extraits =  "));
  print_message("%d \n-----------------------------------\n", written);
  print_message("\n\n**********Nombre de tri-concepts FAUX =  %d \n-----------------------------------\n", 0);
  print_text(localized("\n\n**********Nombre de tri-sets fréquents =  "));
  print_message("%d \n-----------------------------------\n", 0);
  print_message("\n\t\tAppuyez sur une touche pour MoveOn");
  print_message("\n\t\tAppuyez sur une touche pour MoveOn");
  flush_messages();
}
