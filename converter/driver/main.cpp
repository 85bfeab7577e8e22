#include <string>
#include <vector>

#include "converter/driver/platform.h"
#include "converter/driver/run.h"

int main(int argc, char **argv) {
  return runlexiform(commandarguments(argc, argv));
}
