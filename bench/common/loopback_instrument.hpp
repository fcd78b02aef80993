#pragma once
// The library's side of the loopback benchmarks: the simulator served on 127.0.0.1 in this
// process, and the connection record of a loopback port. Nothing here reaches another address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/network_service.hpp"
#include "zr_api.h"

namespace zr::bench {

// 127.0.0.1:port over Ethernet with a time-out no healthy run comes near.
inline ConnectionParams loopback_connection(std::uint16_t port) {
  ConnectionParams params{};
  params.interface = ZR_INTERFACE_ETH;
  params.address[0] = 127;
  params.address[3] = 1;
  params.port = port;
  params.timeout_ms = 5000;
  return params;
}

// Starts the simulator on a free loopback port; ends the program when it cannot.
inline void serve_on_loopback(sim::NetworkService& service) {
  std::string error;
  if (!service.start("127.0.0.1", 0, error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    std::exit(1);
  }
}

}  // namespace zr::bench
