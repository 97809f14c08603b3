// Reading the lines areq_poll gives page scripts: progress lines and result lines with Base64 type and body.
#pragma once
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "net/ws.h"

namespace kvt {

struct AreqLine {
  int id = 0;
  bool progress = false;  // "id P ..." (its numbers are not kept)
  int status = -1;
  std::string type, body;  // decoded
  long total = -1;
};

inline std::string b64dec(const std::string& t) {
  std::vector<char> buf(t.size() * 3 / 4 + 4);
  return std::string(buf.data(), ws_b64dec(t.c_str(), buf.data()));
}

inline std::vector<AreqLine> areq_lines(const std::string& text) {
  std::vector<AreqLine> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    std::istringstream f(l);
    AreqLine r;
    std::string st;
    f >> r.id >> st;
    if (st == "P") {
      r.progress = true;
      out.push_back(r);
      continue;
    }
    r.status = atoi(st.c_str());
    // The type or body may be empty: split on single spaces.
    const size_t s1 = l.find(' ', l.find(' ') + 1);
    const size_t s2 = l.find(' ', s1 + 1);
    const size_t s3 = l.find(' ', s2 + 1);
    r.type = b64dec(l.substr(s1 + 1, s2 - s1 - 1));
    r.body = b64dec(l.substr(s2 + 1, s3 - s2 - 1));
    r.total = atol(l.c_str() + s3 + 1);
    out.push_back(r);
  }
  return out;
}

}  // namespace kvt
