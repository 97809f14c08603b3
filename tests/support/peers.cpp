#include "support/peers.h"

namespace kvt {

bool spawn_nginx(Proc& p, const std::string& dir, const std::string& http_rest, int port) {
  const std::string& nd = dir;
  if (!write_file(nd + "/nginx.conf",
                  "daemon off; master_process off; worker_processes 1; pid " + nd + "/nginx.pid;\n"
                  "error_log " + nd + "/error.log;\nevents { worker_connections 64; }\n"
                  "http { access_log off; client_body_temp_path " + nd + "/b; proxy_temp_path " + nd + "/p;\n"
                  "fastcgi_temp_path " + nd + "/f; uwsgi_temp_path " + nd + "/u; scgi_temp_path " + nd + "/s;\n" +
                  http_rest))
    return false;
  return spawn_server(p, {"/usr/sbin/nginx", "-p", nd, "-c", nd + "/nginx.conf"}, port);
}

bool spawn_script(Proc& p, const std::string& dir, const std::string& name, const char* script, int port,
                  const std::vector<std::string>& extra) {
  const std::string path = dir + "/" + name;
  if (!write_file(path, script)) return false;
  std::vector<std::string> argv = {python(), path, std::to_string(port)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return spawn_server(p, argv, port);
}

}  // namespace kvt
