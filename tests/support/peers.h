// Test support: loopback peers the network tests share.
#pragma once
#include <string>
#include <vector>

#include "support/kvtest.h"

namespace kvt {

// Starts an unprivileged nginx in dir (its pid, error log and temp paths all under dir) listening as http_rest
// says: http_rest is the rest of the http block after the temp paths, with the closing brace.
bool spawn_nginx(Proc& p, const std::string& dir, const std::string& http_rest, int port);

// Writes a Python script to dir/name and starts it as "python3 dir/name <port> extra...", waiting until it
// listens on port.
bool spawn_script(Proc& p, const std::string& dir, const std::string& name, const char* script, int port,
                  const std::vector<std::string>& extra = {});

}  // namespace kvt
