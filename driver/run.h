// The mtconv run: command line, listing, and per file the input pass and
// the output pass.
//
//   mtconv /home/survey/LEMI/ /home/survey/qvt/ S01 1
//
// Exit status: 0 when every listed file was converted (or none was
// listed), 2 for a wrong command line, 1 for any other error, which
// stops the run at that file.
#pragma once

#include <optional>
#include <string_view>

// The components option: a whole decimal integer, optionally signed and
// surrounded by white space; nothing when the text is not one or the
// number is not 0..3.
std::optional<int> components_option(std::string_view text);

// Runs mtconv with main's arguments and returns the exit status.
int run(int argc, char** argv);
