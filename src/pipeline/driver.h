#ifndef QUADMINE_DRIVER_H_
#define QUADMINE_DRIVER_H_

// The run: command line, loading, the three extension phases, selection and
// output, with the timing lines between them.

// The stages that differ between the miner and its literal reference build.
struct Pipeline {
  void (*tag_phase)();
  void (*resource_phase)();
  void (*fourth_phase)();
  void (*selection)();
};

// The miner's own stages.
Pipeline fast_pipeline();

// Runs the whole program on `argv` (program name first) and returns the
// exit status: 0 after a complete run, 1 after a command-line error, a bad
// base or an unwritable result, each reported by one message.
int run_quadmine(int argc, char** argv, const Pipeline& pipeline);

#endif  // QUADMINE_DRIVER_H_
