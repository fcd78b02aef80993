#pragma once
// Reaching the in-process simulator: it is only ever served on loopback, and the connection
// records built here only ever name 127.0.0.1 (or ::1), so no test can reach a real network.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/network_service.hpp"
#include "zr_api.h"

namespace zr::testing {

enum class LoopbackFamily { kIpv4, kIpv6 };

// Starts service on 127.0.0.1 (or ::1) at a free port; the failure carries the service's reason.
::testing::AssertionResult serve_on_loopback(sim::NetworkService& service,
                                             LoopbackFamily family = LoopbackFamily::kIpv4);

// A port of 127.0.0.1 that nothing listens on: a connect to it is refused.
std::uint16_t unused_loopback_port();

// 127.0.0.1:port (or [::1]:port) over Ethernet, every other field zero.
ConnectionParams loopback_connection(std::uint16_t port, std::uint32_t timeout_ms,
                                     LoopbackFamily family = LoopbackFamily::kIpv4);
// 127.0.0.1:port over TCP, as device_open_eth takes it, every other field zero.
EthParams loopback_eth_params(std::uint16_t port, std::uint32_t timeout_ms);

}  // namespace zr::testing
