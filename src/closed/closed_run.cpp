#include "closed/closed_run.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "closed/closed_miner.h"
#include "common/base_reader.h"
#include "common/error.h"
#include "common/result_file.h"
#include "common/text.h"

namespace {

// Streams each concept into the result file as the miner hands it over.
class ResultSink : public quadmine_closed::ConceptSink {
 public:
  explicit ResultSink(ResultFile& result) : result_(result) {}
  void take(std::span<const int32_t> users, std::span<const int32_t> tags,
            std::span<const int32_t> resources, std::span<const int32_t> values) override {
    result_.add(users, tags, resources, values);
  }

 private:
  ResultFile& result_;
};

double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

int thread_count(int requested) {
  if (requested > 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace

void run_closed(const RunRequest& request) {
  ResultFile result(request.output);

  std::printf("\n\nChargement de la base...");
  std::fflush(stdout);
  std::vector<quadmine_closed::Quadruple> base;
  {
    BaseReader reader(request.base);
    int32_t f[4];
    while (reader.next(f)) base.push_back({f[0], f[1], f[2], f[3]});
  }
  std::printf("\n\t******Taille de la Base: %zu  ******", base.size());
  std::printf("\n\n\tExtraction des quadri-concepts fermes");
  if (request.shard_count > 1) std::printf(" (partie %d sur %d)", request.shard_index, request.shard_count);
  std::printf("...\n");
  std::fflush(stdout);

  quadmine_closed::MiningOptions options;
  options.minimum = {request.thresholds[0], request.thresholds[1], request.thresholds[2],
                     request.thresholds[3]};
  options.threads = thread_count(request.threads);
  options.shard_index = request.shard_index;
  options.shard_count = request.shard_count;
  ResultSink sink(result);
  quadmine_closed::MiningStats stats;
  try {
    stats = quadmine_closed::mine_closed_concepts(base, options, sink);
  } catch (const quadmine_closed::TemporaryFileError&) {
    // The result file is left uncommitted: the previous result stays.
    throw UserError("\nERROR : Relecture d'un fichier temporaire impossible, resultat incomplet...\n");
  }
  result.commit();

  std::printf("\n\n**********Nombre de quadri-concepts fermes extraits =  %llu \n"
              "-----------------------------------\n",
              static_cast<unsigned long long>(stats.concepts));
  std::printf("\n\n\nTime : ");
  std::fflush(stdout);
  print_seconds(static_cast<float>(processor_seconds()));
  std::printf(" secondes\n");
  std::fflush(stdout);
}
