// The real pages of Debian's documentation packages that the parser and layout tests and benchmarks read.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kvt {

// Every .html file below dir, depth first, appended to out.
inline void walk_html(const std::string& dir, std::vector<std::string>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string p = dir + "/" + n;
    struct stat st;
    if (stat(p.c_str(), &st)) continue;
    if (S_ISDIR(st.st_mode))
      walk_html(p, out);
    else if (n.size() > 5 && n.substr(n.size() - 5) == ".html")
      out.push_back(p);
  }
  closedir(d);
}

}  // namespace kvt
