// The engine program: engine_host [data folder].
#include "service/host/engine_host.hpp"

int main(int argc, char** argv) { return quorvex::engine_main(argc, argv); }
