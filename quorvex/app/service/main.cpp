// The engine program: engine_host [data folder].
#include "service/engine_host.hpp"

int main(int argc, char** argv) { return quorvex::engine_main(argc, argv); }
