#include <string>
#include <vector>

#include "converter/driver/run.h"

int main(int argc, char **argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  return runlexiform(arguments);
}
