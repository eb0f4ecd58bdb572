#ifndef QUADMINE_PREPARED_SET_SET_FILES_H_
#define QUADMINE_PREPARED_SET_SET_FILES_H_

// The files of a prepared set, as quadmine-prepare writes them into one
// directory, replaced as one set (common/atomic_write.h), and as
// quadmine-label and the Python package read them (label/prepared_set.h).

#include <array>
#include <cstddef>

// The base, four integers a line, for quadmine.
inline constexpr const char* kBaseFile = "base.txt";
// Each distinct record of the base with its rows.
inline constexpr const char* kCountsFile = "counts.txt";
// The columns and options used, the set's identity, the base's fingerprint
// (prepared_set/description.h).
inline constexpr const char* kDescriptionFile = "prepare.json";
// The dictionaries of users, tags, resources and values
// (prepared_set/dictionary_format.h), dimension k in kDictionaryFiles[k].
inline constexpr std::array<const char*, 4> kDictionaryFiles = {"users.dict", "tags.dict", "resources.dict",
                                                                "values.dict"};

// Every file of a set.
inline constexpr std::array<const char*, 7> kSetFiles = {
    kBaseFile, kCountsFile, kDictionaryFiles[0], kDictionaryFiles[1], kDictionaryFiles[2], kDictionaryFiles[3],
    kDescriptionFile};

#endif  // QUADMINE_PREPARED_SET_SET_FILES_H_
