#pragma once

#include <string>
#include <vector>

namespace vandric {

class Settings;

// Reads the arguments into the settings and their run request
// (settings.request), option by option in the order they are given; the
// options are the rows of the option table. Raises CommandLineException
// for the first option in error; the options before it have taken effect.
// "--help" and "--version" (or "-h" and "-V") are answered wherever they
// stand, before any other option is read: the request then holds that alone. What the run
// ignores (an argument that selects no option, characters after a value)
// is added to the request's warnings.
void parseCommandLine(const std::vector<std::string>& arguments, Settings& settings);

}  // namespace vandric
