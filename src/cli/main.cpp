// clipwright-cli: the window's jobs from the command line (see src/cli/session.hpp).
#include <string>
#include <vector>

#include "cli/console.hpp"
#include "cli/session.hpp"

int main(int argc, char** argv) {
  return cw::cli::Main(cw::cli::Arguments(argc, argv));
}
