#pragma once
// The tool relay of hosted programs: one loopback HTTP server that forwards a program's MCP requests to the
// linked server's "/mcp", adding the device's token and the window's workspace itself, so the program never
// holds a credential. Each program that asks for the tools gets an address of its own,
// "http://127.0.0.1:PORT/CREDENTIAL" (64 random hexadecimal digits); revoking its routes ends every request
// and stream in flight on them, and the address is refused from then on.
//
// A request must name the host "127.0.0.1:PORT" exactly, carry no "origin" (browsers are refused), use GET,
// POST or DELETE, and name a live credential as its whole path. Only the MCP headers pass in either
// direction; reply bodies are passed on chunk by chunk as they arrive (event streams included).

#include <cstdint>
#include <memory>
#include <string>

#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::processes {

class ProcessRelay {
 public:
  // Binds 127.0.0.1 on a port the system picks and starts serving.
  static Result<std::unique_ptr<ProcessRelay>, CoreError> start();
  // Revokes every route, stops serving and ends the relay's threads.
  ~ProcessRelay();
  ProcessRelay(const ProcessRelay&) = delete;
  ProcessRelay& operator=(const ProcessRelay&) = delete;

  std::uint16_t port() const;
  // A fresh route for the program `owner`; gives its address.
  std::string register_route(const std::string& owner, const std::string& server_url, const std::string& token,
                             const std::string& workspace);
  void revoke_owner(const std::string& owner);
  void revoke_all();

  struct Impl;

 private:
  explicit ProcessRelay(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::processes
