// The command line of the modern-side tools: what they say when getopt_long can't take it.
#pragma once

#include <getopt.h>

#include <string>

namespace tools {

// What is wrong when getopt_long (its short options starting with ":", opterr 0) returns ':' or
// '?' for `given`, the element it was parsing: a missing value, an unknown short option (named by
// its letter: it may stand in a group such as -xyz), an abbreviation of more than one of
// `options` ("--st=x": "--status or --stub"), or an unknown long option.
std::string option_failure(int id, const option* options, const std::string& given);

}  // namespace tools
