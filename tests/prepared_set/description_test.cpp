#include "prepared_set/description.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/set_identity.h"

namespace {

const std::string kColumns = R"("columns": {"users": "u", "tags": "t", "resources": "r", "values": "v"})";

// What quadmine-prepare writes, quadmine-label reads back whole: the names,
// the grain, the identity and the base's fingerprint.
TEST(DescriptionTest, WhatIsWrittenIsReadBack) {
  SetDescription set;
  set.names = {"author", "word", "path", "when"};
  set.time = "month";
  set.identity = std::string(32, 'a');
  set.base = base_fingerprint("1 2 3 4\n");
  PrepareProvenance run;
  run.inputs = {"-"};
  run.records = 3;
  run.stop_labels[1] = {"the"};
  const std::string text = describe_set(set, run);
  const SetDescription read = parse_set_description(text, "p");
  EXPECT_EQ(read.names, set.names);
  EXPECT_EQ(read.time, set.time);
  EXPECT_EQ(read.identity, set.identity);
  EXPECT_EQ(read.base, set.base);
  EXPECT_NE(text.find(R"("stop_labels": {)"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

// Sets written before identities and fingerprints have neither: they read
// as sets without them; a value of the wrong form is refused.
TEST(DescriptionTest, FingerprintsAreOptionalButChecked) {
  const SetDescription old = parse_set_description(R"({"format": 1, )" + kColumns + "}", "p");
  EXPECT_EQ(old.identity, std::nullopt);
  EXPECT_EQ(old.base, std::nullopt);
  const std::pair<std::string, std::string> refused[] = {
      {R"("base": "12")", "p: a \"base\" that is not a base fingerprint, not as quadmine-prepare writes it"},
      {R"("base": 7)", "p: a \"base\" that is not a base fingerprint, not as quadmine-prepare writes it"},
      {R"("set": ")" + std::string(32, 'A') + "\"",
       "p: a \"set\" that is not a set identity, not as quadmine-prepare writes it"},
  };
  for (const auto& [entry, message] : refused) {
    try {
      parse_set_description(R"({"format": 1, )" + kColumns + ", " + entry + "}", "p");
      ADD_FAILURE() << entry;
    } catch (const UserError& error) {
      EXPECT_EQ(error.what(), "quadmine-label: " + message + "\n");
    }
  }
}

}  // namespace
